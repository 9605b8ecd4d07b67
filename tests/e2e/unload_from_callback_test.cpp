// A host that unloads the module from a sink callback, once DllCanUnloadNow says it may: the
// worker that runs the callback goes on in module code until it has left, and the module
// leaves the process with it.
#include <dlfcn.h>

#include <atomic>
#include <thread>

#include <kestrix/com_ref.h>

#include "e2e_fixture.h"
#include "support/deadline.h"

namespace kxe2e {
namespace {

// Lets go of the last proxy it was told of, asks the module whether it may unload, and
// unloads it, all in its first event, once the host's call that caused the event has returned
// (a thread inside a method holds its proxy; unloading under it would be the host's fault).
class UnloadingSink final : public kestrix::EventSinkBase {
  public:
    UnloadingSink(IUnknown* last, void* module) : last_(last), module_(module) {}
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD, DWORD, DWORD) override {
        if (events_++ != 0) return S_OK;
        while (!callReturned_.load()) std::this_thread::yield();
        using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
        auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(module_, "DllCanUnloadNow"));
        last_->Release();
        canUnload_ = canUnloadNow();
        if (canUnload_ == S_OK) dlclose(module_);
        return S_OK;
    }

    HRESULT canUnload() const { return canUnload_; }
    void CallReturned() { callReturned_.store(true); }

  private:
    IUnknown* const last_;
    void* const module_;
    std::atomic<int> events_{0};
    std::atomic<bool> callReturned_{false};
    std::atomic<HRESULT> canUnload_{E_UNEXPECTED};
};

bool ModuleLoaded() {
    void* still = dlopen(KX_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (still) dlclose(still);
    return still != nullptr;
}

class E2eUnloadFromCallbackTest : public E2eTest {};

TEST_F(E2eUnloadFromCallbackTest, WorkerLeavesTheModuleItsCallbackUnloaded) {
    const auto [device, mixer, line] = ReachLine(0, 0);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(0u, mixer->Release());
    EXPECT_EQ(0u, device->Release());
    EXPECT_EQ(0u, root_->Release());
    root_ = nullptr;
    // The host's one reference is the sink's to give back.
    void* module = dlopen(KX_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, module);
    module_.reset();

    UnloadingSink sink(line, module);
    DWORD cookie = kSentinel;
    ASSERT_EQ(S_OK, line->RegisterSink(&sink, 0, 0, &cookie));
    KxRecord12 control = {};
    ASSERT_EQ(S_OK, line->Slot5(3, control));
    sink.CallReturned();
    kxtest::WithinDeadline("the module's unload", [] {
        while (ModuleLoaded()) std::this_thread::yield();
    });
    EXPECT_EQ(S_OK, sink.canUnload());
    EXPECT_EQ(before_, DriverRefs(driver()));
    EXPECT_EQ(0u, driver().Counters().heldFetches);
    ended_ = true;
}

}  // namespace
}  // namespace kxe2e
