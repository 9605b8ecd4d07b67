// DllGetClassObject, DllCanUnloadNow and the class factory, against the scripted device.
#include <gtest/gtest.h>
#include <kestrix/kestrix.h>
#include <kestrix/com_ref.h>

#include <memory>

#include "proxy/object_count.h"
#include "proxy/proxy_factory.h"
#include "proxy/proxy_table.h"
#include "server/class_factory.h"
#include "server/module.h"
#include "support/scripted_device.h"

using namespace kx;
using namespace kxtest;

using kestrix::ComRef;

namespace {

// An out parameter that still holds this was not written; a null could not tell that apart from a
// call that cleared it.
void* const kSentinel = reinterpret_cast<void*>(0xDEADBEEF);
constexpr DWORD kRootWire = 6;
constexpr DWORD kRemoteUnknownWire = 3;

// The module's local count of a live proxy, through its table entry.
LONG CountOf(const void* proxy) {
    ProxyEntry entry;
    // A proxy without a table entry gives -1, so a matching count of 1 or 2 also proves that it is
    // listed.
    return CopyEntryOfProxy(proxy, &entry) ? *entry.refCount : -1;
}

// A scripted device at the NT path; the module holds nothing before and after each test.
class ClassEntryTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so leftovers of an earlier test are
    // not blamed on this one.
    void SetUp() override {
        ASSERT_EQ(0, ServerObjectCount());
        ASSERT_EQ(0u, ProxyCount());
        ASSERT_EQ(S_OK, DllCanUnloadNow());
    }
    void TearDown() override {
        EXPECT_EQ(0, ServerObjectCount());
        EXPECT_EQ(0u, ProxyCount());
        EXPECT_EQ(S_OK, DllCanUnloadNow());
        // Null after the test that removes the device. Otherwise the device still exists here, as
        // the fixture's members are destroyed after TearDown.
        if (device) {
            EXPECT_EQ(0u, device->OpenHandles());
        }
    }

    // The caller owns the returned reference and has to release it, or the counts in TearDown
    // fail.
    IClassFactory* GetFactory() {
        void* out = kSentinel;
        EXPECT_EQ(S_OK, DllGetClassObject(CLSID_Kestrix, IID_IClassFactory, &out));
        return static_cast<IClassFactory*>(out);
    }

    // The id and a zero word make eight bytes, the reply length that the root request asks for.
    static Answer RootReply(DWORD id) { return Answer::Reply(Bytes().U32(id).U32(0)); }

    std::unique_ptr<ScriptedDevice> device = std::make_unique<ScriptedDevice>();
};

// An interface id serves as the foreign class id. The class is checked before the device is
// opened, hence no opens and an unwritten out.
TEST_F(ClassEntryTest, AnotherClsidIsNotAvailableAndOutIsUntouched) {
    void* out = kSentinel;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              DllGetClassObject(IID_IDrvAdapterMgr, IID_IClassFactory, &out));
    EXPECT_EQ(kSentinel, out);
    EXPECT_EQ(0u, device->Opens());
}

TEST_F(ClassEntryTest, TheClassFactoryComesWithOneReferenceAndItsOwnDevice) {
    IClassFactory* factory = GetFactory();
    ASSERT_NE(nullptr, factory);
    // Reads the field directly, since an AddRef or Release made to learn the count would change
    // it.
    EXPECT_EQ(1, static_cast<CProxyClassFactory*>(factory)->refCount);
    EXPECT_EQ(1u, device->Opens());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());

    IClassFactory* second = GetFactory();  // every call makes a new factory and device handle
    EXPECT_NE(factory, second);
    EXPECT_EQ(2u, device->OpenHandles());
    EXPECT_EQ(0u, second->Release());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());

    void* unknown = kSentinel;
    // The query answers the same pointer and raises the count to 2, so the releases below go to 1
    // and then 0.
    EXPECT_EQ(S_OK, factory->QueryInterface(IID_IUnknown, &unknown));
    EXPECT_EQ(factory, unknown);
    EXPECT_EQ(1u, factory->Release());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(S_OK, DllCanUnloadNow());
    // The factory's whole life, from creation to last release, sends the device no request.
    EXPECT_EQ(0u, device->ExchangeCount());
}

TEST_F(ClassEntryTest, AnotherIidGivesNoInterfaceAndTheFactoryIsDestroyed) {
    void* out = kSentinel;
    // The factory is built, device handle included, before the iid is judged, so a refusal costs
    // one open and one close. Unlike with a wrong class, out is set to null.
    EXPECT_EQ(E_NOINTERFACE, DllGetClassObject(CLSID_Kestrix, IID_IDrvAdapterMgr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1u, device->Opens());
    EXPECT_EQ(1u, device->Closes());
    EXPECT_EQ(0, ServerObjectCount());

    ComRef<IClassFactory> factory(GetFactory());
    out = kSentinel;
    EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(IID_ICallbackManager, &out));
    EXPECT_EQ(nullptr, out);
    // The refused query took no reference, so this single release reaches 0.
    EXPECT_EQ(0u, factory.reset());
}

TEST_F(ClassEntryTest, WithoutADeviceTheClassIsNotAvailable) {
    // Without a device the answer is the same as for a foreign class, and out again stays
    // unwritten.
    device.reset();
    void* out = kSentinel;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, DllGetClassObject(CLSID_Kestrix, IID_IClassFactory, &out));
    EXPECT_EQ(kSentinel, out);
    EXPECT_EQ(0, ServerObjectCount());
}

TEST_F(ClassEntryTest, ALockKeepsTheModuleUntilItIsUnlocked) {
    IClassFactory* factory = GetFactory();
    // Locks belong to the module, not to the factory they were taken through. Two are taken here
    // and the factory is released; two later factories undo one each, so the count goes 2, 1, 0,
    // and the module may unload at 0.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());

    factory = GetFactory();
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // one lock is left
    factory = GetFactory();
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST_F(ClassEntryTest, AggregationIsRefusedBeforeAnythingElse) {
    ComRef<IClassFactory> factory(GetFactory());
    void* out = kSentinel;
    // The outer object just has to be non-null; the call is refused without using it.
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory.get());
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IDrvAdapterMgr, &out));
    EXPECT_EQ(kSentinel, out);
    // A null out pointer changes nothing, because the aggregation check comes first.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IUnknown, nullptr));
    EXPECT_EQ(0u, device->ExchangeCount());
    EXPECT_EQ(0u, factory.reset());
}

TEST_F(ClassEntryTest, OnlyTheAdapterManagerIsCreatedAndOtherIidsSendNothing) {
    ComRef<IClassFactory> factory(GetFactory());
    // Even IID_IUnknown is refused, with E_FAIL and not E_NOINTERFACE. The iid is checked before
    // the root request is sent, so the device sees no exchange.
    for (const IID* iid : {&IID_IUnknown, &IID_IDrvDevice, &IID_IClassFactory}) {
        void* out = kSentinel;
        EXPECT_EQ(E_FAIL, factory->CreateInstance(nullptr, *iid, &out));
        EXPECT_EQ(kSentinel, out);
    }
    EXPECT_EQ(0u, device->ExchangeCount());
    EXPECT_EQ(0u, factory.reset());
}

TEST_F(ClassEntryTest, TheRootRequestIsTwelveBytesOnTheFactorysHandle) {
    device->On(kRootWire, 0, [](const Exchange&) { return RootReply(0x42); });
    ComRef<IClassFactory> factory(GetFactory());
    void* out = kSentinel;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &out));
    ASSERT_NE(nullptr, out);
    // The proxy outlives the factory that made it, since it has its own device handle and its own
    // count.
    EXPECT_EQ(0u, factory.reset());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // the client holds the root proxy

    std::vector<Exchange> root = device->ExchangesOf(kRootWire);
    ASSERT_EQ(1u, root.size());
    EXPECT_EQ(0x77770000u, root[0].code);
    // The header is the whole request, and its object id is 0 because no object is known yet.
    EXPECT_EQ(Hex(Bytes().Header(6, 0, 0)), Hex(root[0].request));
    EXPECT_EQ(8u, root[0].replyLength);
    EXPECT_EQ(1u, root[0].handle);  // the factory's; the proxy opened its own
    EXPECT_EQ(2u, device->Opens());

    ComRef<IDrvAdapterMgr> adapter(static_cast<IDrvAdapterMgr*>(out));
    EXPECT_EQ(1, CountOf(adapter));
    EXPECT_EQ(0u, adapter.reset());
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST_F(ClassEntryTest, ARootIdOfZeroOrAFailedCallIsAFailure) {
    // Three ways to get no root: a reply whose id is zero, a call that fails, and a reply with no
    // bytes where eight are expected. All three become E_FAIL and leave out unwritten.
    const Answer answers[] = {RootReply(0), Answer::Fail(ERROR_GEN_FAILURE), Answer::Reply({})};
    ComRef<IClassFactory> factory(GetFactory());
    for (const Answer& answer : answers) {
        device->Push(answer);
        void* out = kSentinel;
        EXPECT_EQ(E_FAIL, factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &out));
        EXPECT_EQ(kSentinel, out);
    }
    // One exchange for each of the three attempts: a failure is not retried.
    EXPECT_EQ(3u, device->ExchangeCount());
    EXPECT_EQ(0u, ProxyCount());
    EXPECT_EQ(0u, factory.reset());
}

TEST_F(ClassEntryTest, TheSameRootIdGivesTheSameProxy) {
    device->On(kRootWire, 0, [](const Exchange&) { return RootReply(0x42); });
    ComRef<IClassFactory> factory(GetFactory());
    void* first = kSentinel;
    void* second = kSentinel;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &first));
    // The device is asked again, and the id 0x42 in its reply finds the proxy already listed. The
    // client gets another reference to it, which makes the count 2 with two root exchanges.
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, CountOf(first));
    EXPECT_EQ(2u, device->ExchangesOf(kRootWire).size());
    EXPECT_EQ(0u, factory.reset());

    auto* adapter = static_cast<IDrvAdapterMgr*>(first);
    // Both pointers share one count, so the module is held until the second release.
    EXPECT_EQ(1u, adapter->Release());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(0u, adapter->Release());
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

// The module's own reference to the callback manager does not keep the module; a client's does.
TEST_F(ClassEntryTest, OnlyClientReferencesToTheCallbackManagerKeepTheModule) {
    void* made = nullptr;
    ASSERT_EQ(S_OK, CreateProxyForObject(INVALID_HANDLE_VALUE, 0x77, IID_ICallbackManager, &made));
    auto* manager = static_cast<ICallbackManager*>(made);

    EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // nobody's but a client's yet
    // The assignment adds no reference: the count stays 1, yet the answer below turns from S_FALSE
    // to S_OK. The AddRef that follows gives 2, which confirms it.
    ModuleCallbackManager = manager;        // now it is the module's reference
    EXPECT_EQ(S_OK, DllCanUnloadNow());

    EXPECT_EQ(2u, manager->AddRef());  // a client's
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(1u, manager->Release());
    EXPECT_EQ(S_OK, DllCanUnloadNow());

    // Cleared before the last release, so that the global does not point at a destroyed proxy.
    ModuleCallbackManager = nullptr;
    EXPECT_EQ(0u, manager->Release());
    EXPECT_EQ(S_OK, DllCanUnloadNow());
    // Creating the proxy from a known object id sent nothing on this wire, or the count would be
    // higher.
    EXPECT_EQ(3u, device->ExchangesOf(kRemoteUnknownWire).size());  // AddRef, two releases
}

}  // namespace
