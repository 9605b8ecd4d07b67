// A driver that misbehaves at the device level, behind the real one: it hands one id out as two
// interfaces, or goes away and comes back (a new driver, reusing the old one's ids) while a
// client holds proxies and a sink.
#include <memory>

#include "e2e_fixture.h"
#include "recording_sink.h"
#include "support/misbehaving_device.h"

namespace kxe2e {
namespace {

constexpr char kForwardedPath[] = "\\\\.\\KXFORWARDED";
constexpr HRESULT kDeviceGone = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);

class E2eMisbehavingDriverTest : public E2eTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartDriver(kForwardedPath));
        device_ =
            std::make_unique<kxtest::MisbehavingDevice>(kxdriver::kDriverPath, kForwardedPath);
        ASSERT_NO_FATAL_FAILURE(LoadModule());
        ASSERT_NO_FATAL_FAILURE(CreateRoot());
    }

    // The driver goes away and a new one comes at the same path; the counts the end compares
    // with are the new one's.
    void RestartDriver() {
        device_->GoAway();
        driver_.reset();
        ASSERT_NO_FATAL_FAILURE(StartDriver(kForwardedPath));
        device_->ComeBack();
    }

    std::unique_ptr<kxtest::MisbehavingDevice> device_;
};

TEST_F(E2eMisbehavingDriverTest, ADeviceAnsweredWithItsOwnIdForALineIsNotHandedOutAsALine) {
    device_->AnswerQueriesWithTheOwnId(IID_IDrvBMixerLine);
    IDrvDevice* device = Device(0);
    ASSERT_NE(nullptr, device);
    const RefCounts held = DriverRefs(driver());
    void* line = kSentinelPointer;
    EXPECT_EQ(E_NOINTERFACE, device->QueryInterface(IID_IDrvBMixerLine, &line));
    EXPECT_EQ(nullptr, line);
    EXPECT_EQ(held, DriverRefs(driver())) << "the reference the driver gave was not given back";
    EXPECT_REF(device, 1);
    IDrvBMixer* mixer = DeviceObject<IDrvBMixer>(device, IID_IDrvBMixer);
    ASSERT_NE(nullptr, mixer);
    EXPECT_EQ(0u, mixer->Release());
    EXPECT_EQ(0u, device->Release());
}

bool SharesAnId(const RefCounts& a, const RefCounts& b) {
    for (const auto& [id, count] : a) {
        if (b.count(id)) return true;
    }
    return false;
}

TEST_F(E2eMisbehavingDriverTest, AClientHoldingProxiesReachesADriverThatCameBack) {
    const auto [oldDevice, oldMixer, oldLine] = ReachLine(0, 0);
    ASSERT_NE(nullptr, oldLine);
    RecordingSink oldSink;
    DWORD oldCookie = kSentinel;
    ASSERT_EQ(S_OK, oldLine->RegisterSink(&oldSink, 0, 0, &oldCookie));
    const RefCounts oldIds = DriverRefs(driver());
    IDrvAdapterMgr* oldRoot = root_;
    root_ = nullptr;

    ASSERT_NO_FATAL_FAILURE(RestartDriver());

    // The old proxies answer the device's error, sending nothing to the new driver.
    IDrvDevice* none = static_cast<IDrvDevice*>(kSentinelPointer);
    EXPECT_EQ(kDeviceGone, oldRoot->Slot3(0, &none));
    EXPECT_EQ(nullptr, none);
    KxRecord12 record = {};
    EXPECT_EQ(kDeviceGone, oldLine->Slot4(0, &record));

    // A fresh CreateInstance gets a new root, though the new driver gave it an old id.
    ASSERT_NO_FATAL_FAILURE(CreateRoot());
    EXPECT_NE(oldRoot, root_);
    EXPECT_TRUE(SharesAnId(oldIds, DriverRefs(driver()))) << "the new driver reused no id";

    // Its tree is new too, and a sink registered through it hears its events.
    const auto [device, mixer, line] = ReachLine(0, 0);
    ASSERT_NE(nullptr, line);
    EXPECT_NE(oldDevice, device);
    EXPECT_NE(oldLine, line);
    RecordingSink sink;
    DWORD cookie = kSentinel;
    ASSERT_EQ(S_OK, line->RegisterSink(&sink, 0, 0, &cookie));
    KxRecord12 control = {};
    EXPECT_EQ(S_OK, line->Slot5(3, control));
    EXPECT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(0u, oldSink.Count());
    EXPECT_EQ(S_OK, line->UnregisterSink(cookie));

    // The old proxies go without touching what the new driver counts.
    const RefCounts live = DriverRefs(driver());
    EXPECT_EQ(0u, oldLine->Release());
    EXPECT_EQ(0u, oldMixer->Release());
    EXPECT_EQ(0u, oldDevice->Release());
    EXPECT_EQ(0u, oldRoot->Release());
    EXPECT_EQ(live, DriverRefs(driver()));

    // A registration outlives the sink proxies it was made through, with the new driver's
    // manager as with the first one's (the module holds that manager now): once a later
    // registration has started the manager again, it hears its events.
    RecordingSink kept;
    DWORD keptCookie = kSentinel;
    ASSERT_EQ(S_OK, line->RegisterSink(&kept, 0, 0, &keptCookie));
    EXPECT_EQ(0u, line->Release());
    EXPECT_EQ(0u, mixer->Release());
    IDrvRemote* remote = DeviceObject<IDrvRemote>(device, IID_IDrvRemote);
    ASSERT_NE(nullptr, remote);
    RecordingSink later;
    DWORD laterCookie = kSentinel;
    ASSERT_EQ(S_OK, remote->RegisterSink(&later, 0, 0, &laterCookie));
    EXPECT_EQ(S_OK, driver().EmitActivity(1));
    EXPECT_TRUE(later.WaitFor(1));
    EXPECT_TRUE(kept.WaitFor(1));
    EXPECT_EQ(S_OK, remote->UnregisterSink(laterCookie));
    EXPECT_EQ(S_OK, remote->UnregisterSink(keptCookie));
    EXPECT_EQ(0u, remote->Release());
    EXPECT_EQ(0u, device->Release());
    // The end releases the root and compares the new driver's counts with its start.
}

}  // namespace
}  // namespace kxe2e
