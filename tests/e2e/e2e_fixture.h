// End-to-end fixture: the substitute driver attached, the built module loaded with dlopen, the
// root object created through the class factory, as a client does it. At the end everything is
// released, DllCanUnloadNow must agree, the module is unloaded and every driver object's
// reference count must be what it was before the load.
#pragma once

#include <gtest/gtest.h>
#include <kestrix/kestrix.h>
#include <kxdriver/driver.h>

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kxe2e {

// Wine's EXPECT_REF: the local count, read as AddRef and Release see it.
inline ULONG RefOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}
#define EXPECT_REF(object, n) EXPECT_EQ(ULONG(n), ::kxe2e::RefOf(object)) << #object

constexpr DWORD kSentinel = 0xDEADBEEF;
constexpr BYTE kSentinelByte = 0xCC;
inline void* const kSentinelPointer = reinterpret_cast<void*>(uintptr_t(0xDEADBEEF));

// Driver-side HRESULTs as the driver's README documents them.
constexpr HRESULT kNotFound = HRESULT(0x80070002);
constexpr HRESULT kBusy = HRESULT(0x800700AA);
constexpr HRESULT kAccessDenied = HRESULT(0x80070005);

// Live driver ids and their reference counts.
using RefCounts = std::map<uint32_t, uint32_t>;
RefCounts DriverRefs(const kxdriver::Driver& driver);
// Sum of the reference counts of the ids of one interface (an InterfaceType code) of the
// objects of one kind ("IDrvBMixerLine").
uint32_t DriverRefsOf(const kxdriver::Driver& driver, const char* kind, uint32_t interfaceType);

// One call of an interface method and the checks of what the driver made of it. A table of
// them runs in order, so later cases read back what earlier ones set.
struct MethodCase {
    const char* slot;
    std::function<void()> run;
};
inline void RunCases(const std::vector<MethodCase>& cases) {
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.slot);
        c.run();
    }
}

// The module as dlopen gives it, with its exports.
class LoadedModule {
  public:
    // Null with a test failure when the module cannot be loaded or lacks an export.
    static std::unique_ptr<LoadedModule> Load();
    ~LoadedModule();

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out) const;
    HRESULT CanUnloadNow() const;
    // dlclose, then a failure unless the object is really gone from the process.
    void Unload();

  private:
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
    using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
    void* handle_ = nullptr;
    GetClassObjectFn getClassObject_ = nullptr;
    CanUnloadNowFn canUnloadNow_ = nullptr;
};

class E2eTest : public testing::Test {
  protected:
    void SetUp() override { Begin(kxdriver::kDriverPath); }
    void TearDown() override;

    // Starts the driver at `path`, snapshots its counts, loads the module and creates the root.
    void Begin(const char* path);
    // A root through a new class factory, as a client's CreateInstance makes it, into root_.
    void CreateRoot();
    // Releases the root, checks DllCanUnloadNow, unloads and compares the driver's counts.
    void EndClean();
    void StartDriver(const char* path);
    void LoadModule();
    void UnloadModule();

    IClassFactory* ClassFactory();
    IDrvDevice* Device(DWORD index);
    template <class T>
    T* DeviceObject(IDrvDevice* device, REFIID riid) {
        void* object = kSentinelPointer;
        HRESULT hr = device->Slot3(riid, &object);
        EXPECT_EQ(S_OK, hr);
        return SUCCEEDED(hr) ? static_cast<T*>(object) : nullptr;
    }
    IDrvBMixerLine* Line(IDrvBMixer* mixer, DWORD index);
    // A device, its mixer and one of the mixer's lines, as tests reach a line; what follows an
    // object that was not reached is null (the failure is reported).
    struct LinePath {
        IDrvDevice* device = nullptr;
        IDrvBMixer* mixer = nullptr;
        IDrvBMixerLine* line = nullptr;
    };
    LinePath ReachLine(DWORD device, DWORD line);

    kxdriver::Driver& driver() { return *driver_; }

    std::unique_ptr<kxdriver::Driver> driver_;
    std::unique_ptr<LoadedModule> module_;
    RefCounts before_;
    IDrvAdapterMgr* root_ = nullptr;
    bool ended_ = false;
};

// A session that holds one of the adapter's devices for the whole test.
template <DWORD DeviceIndex>
class E2eDeviceTest : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        device_ = Device(DeviceIndex);
        ASSERT_NE(nullptr, device_);
    }
    void TearDown() override {
        if (device_) {
            EXPECT_EQ(0u, device_->Release());
        }
        E2eTest::TearDown();
    }
    IDrvDevice* device_ = nullptr;
};

}  // namespace kxe2e
