// The module's life as a COM host sees it: the class object, the unload gate, loading and
// unloading against one driver, the legacy device path, and a machine without the driver.
#include "e2e_fixture.h"
#include "recording_sink.h"

namespace kxe2e {
namespace {

// {5F1E0001-0000-0000-0000-000000000001}: a class this server does not have.
constexpr CLSID kOtherClsid = {0x5F1E0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

uint32_t ManagerRefs(const kxdriver::Driver& driver) {
    return DriverRefs(driver)[driver.CallbackManagerId()];
}

class E2eLifecycleTest : public E2eTest {};

TEST_F(E2eLifecycleTest, ClassObjectHandsOutOnlyTheFactory) {
    void* out = kSentinelPointer;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              module_->GetClassObject(kOtherClsid, IID_IClassFactory, &out));
    EXPECT_EQ(kSentinelPointer, out);

    out = kSentinelPointer;
    EXPECT_EQ(E_NOINTERFACE, module_->GetClassObject(CLSID_Kestrix, IID_IDrvAdapterMgr, &out));
    EXPECT_EQ(nullptr, out);

    out = kSentinelPointer;
    ASSERT_EQ(S_OK, module_->GetClassObject(CLSID_Kestrix, IID_IUnknown, &out));
    IUnknown* unknown = static_cast<IUnknown*>(out);
    EXPECT_REF(unknown, 1);
    out = kSentinelPointer;
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IClassFactory, &out));
    IClassFactory* factory = static_cast<IClassFactory*>(out);
    EXPECT_REF(factory, 2);
    out = kSentinelPointer;
    EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(IID_IDrvAdapterMgr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1u, unknown->Release());

    // Refusals come before the driver is asked: the root keeps its one reference.
    out = kSentinelPointer;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(root_, IID_IDrvAdapterMgr, &out));
    EXPECT_EQ(kSentinelPointer, out);
    EXPECT_EQ(E_FAIL, factory->CreateInstance(nullptr, IID_IUnknown, &out));
    EXPECT_EQ(kSentinelPointer, out);
    EXPECT_EQ(1u, DriverRefsOf(driver(), "IDrvAdapterMgr", 1));

    // The driver answers with the root's id again: the same proxy, counted twice.
    out = kSentinelPointer;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &out));
    EXPECT_EQ(static_cast<void*>(root_), out);
    EXPECT_REF(root_, 2);
    EXPECT_EQ(2u, DriverRefsOf(driver(), "IDrvAdapterMgr", 1));
    EXPECT_EQ(1u, root_->Release());
    EXPECT_EQ(0u, factory->Release());
}

TEST_F(E2eLifecycleTest, UnloadGateFollowsFactoriesProxiesAndLocks) {
    EXPECT_EQ(S_FALSE, module_->CanUnloadNow());  // the root
    IClassFactory* factory = ClassFactory();
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(0u, root_->Release());
    root_ = nullptr;
    EXPECT_EQ(S_FALSE, module_->CanUnloadNow());  // the factory alone

    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(S_FALSE, module_->CanUnloadNow());  // the lock alone

    factory = ClassFactory();
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_FALSE, module_->CanUnloadNow());
    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(S_OK, module_->CanUnloadNow());

    // Any proxy holds the module, not only the root.
    factory = ClassFactory();
    ASSERT_NE(nullptr, factory);
    void* out = kSentinelPointer;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &out));
    EXPECT_EQ(0u, factory->Release());
    root_ = static_cast<IDrvAdapterMgr*>(out);
    IDrvDevice* device = Device(1);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(0u, root_->Release());
    root_ = nullptr;
    EXPECT_EQ(S_FALSE, module_->CanUnloadNow());
    EXPECT_EQ(0u, device->Release());
    EXPECT_EQ(S_OK, module_->CanUnloadNow());
}

// Two full client sessions against one driver: each load learns the manager afresh, takes
// exactly its own references and gives every one of them back at unload.
TEST_F(E2eLifecycleTest, LoadUseUnloadTwiceLeavesEveryCountAsBefore) {
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        if (session == 1) {
            ASSERT_NO_FATAL_FAILURE(LoadModule());
            IClassFactory* factory = ClassFactory();
            ASSERT_NE(nullptr, factory);
            void* out = kSentinelPointer;
            ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &out));
            EXPECT_EQ(0u, factory->Release());
            root_ = static_cast<IDrvAdapterMgr*>(out);
        }
        EXPECT_EQ(1u, ManagerRefs(driver()));  // the module's own reference

        const auto [device, mixer, line] = ReachLine(0, 2);
        ASSERT_NE(nullptr, line);
        EXPECT_EQ(2u, ManagerRefs(driver()));  // and the line's
        KxRecord12 control = {};
        control.values[0] = 0x1234;
        EXPECT_EQ(S_OK, line->Slot5(1, control));

        EXPECT_EQ(0u, line->Release());
        EXPECT_EQ(1u, ManagerRefs(driver()));
        EXPECT_EQ(0u, mixer->Release());
        EXPECT_EQ(0u, device->Release());
        EXPECT_EQ(0u, root_->Release());
        root_ = nullptr;
        EXPECT_EQ(S_OK, module_->CanUnloadNow());
        UnloadModule();
        EXPECT_EQ(before_, DriverRefs(driver()));
    }
    EXPECT_EQ(0u, driver().Counters().registrations);
    EndClean();
}

// Nothing at the NT device path: the module falls back to the legacy one for every handle it
// opens, the class factory's, each proxy's and the callback worker's.
class E2eLegacyPathTest : public E2eTest {
  protected:
    void SetUp() override { Begin(kxdriver::kLegacyDriverPath); }
};

TEST_F(E2eLegacyPathTest, ServesTheWholeClientThroughTheLegacyDevice) {
    IDrvDevice* device = static_cast<IDrvDevice*>(kSentinelPointer);
    ASSERT_EQ(S_OK, root_->Slot4(0x4B580002, &device));  // by serial
    IDrvBMixer* mixer = DeviceObject<IDrvBMixer>(device, IID_IDrvBMixer);
    ASSERT_NE(nullptr, mixer);
    KxRecord13 info = {};
    EXPECT_EQ(S_OK, mixer->Slot3(&info));
    EXPECT_EQ(4u, info.values[1]);  // lines
    EXPECT_EQ(1u, info.values[2]);  // device index
    EXPECT_EQ(0x4B580002u, info.values[3]);
    IDrvBMixerLine* line = Line(mixer, 3);
    ASSERT_NE(nullptr, line);

    RecordingSink sink;
    DWORD cookie = kSentinel;
    ASSERT_EQ(S_OK, line->RegisterSink(&sink, 7, 0x77, &cookie));
    EXPECT_NE(0u, cookie);

    KxRecord12 set = {};
    for (DWORD i = 0; i < 12; ++i) set.values[i] = 0x100 + i;
    EXPECT_EQ(S_OK, line->Slot5(4, set));
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(S_OK, line->UnregisterSink(cookie));
    std::vector<SinkEvent> events = sink.Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(1u, events[0].value0);  // a control was set
    EXPECT_EQ(4u, events[0].value1);  // which one
    EXPECT_EQ(0x77u, events[0].context);
    KxRecord12 got;
    for (DWORD& v : got.values) v = kSentinel;
    EXPECT_EQ(S_OK, line->Slot4(4, &got));
    EXPECT_EQ(0, memcmp(&set, &got, sizeof set));

    EXPECT_EQ(0u, line->Release());
    EXPECT_EQ(0u, mixer->Release());
    EXPECT_EQ(0u, device->Release());
}

TEST(E2eNoDriverTest, ModuleLoadsAndRefusesItsClass) {
    std::unique_ptr<LoadedModule> module = LoadedModule::Load();
    ASSERT_NE(nullptr, module);
    void* out = kSentinelPointer;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              module->GetClassObject(CLSID_Kestrix, IID_IClassFactory, &out));
    EXPECT_EQ(kSentinelPointer, out);
    EXPECT_EQ(S_OK, module->CanUnloadNow());
    module->Unload();
}

}  // namespace
}  // namespace kxe2e
