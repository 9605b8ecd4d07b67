// kxctl's control requests on a handle of its own, against the embedded driver's direct answers.
#include <gtest/gtest.h>

#include "device_control.h"
#include "event_recorder.h"
#include "failure.h"
#include "object_tree.h"
#include "session.h"

namespace kxctl {
namespace {

// These tests run kxctl's device handle against an embedded driver in the same process and compare
// what comes back through the handle with what the driver object answers directly. The driver must
// be started on a path before a device can be opened there. Two tests start it themselves on the
// shared path, the counters test lets a session start it, and another opens the path with no
// driver behind it. The last one takes the driver away under an open handle.
const char kPath[] = "\\\\.\\kxctl-test-device";

TEST(DeviceControl, AnswersWhatTheDriverItselfAnswers) {
    std::unique_ptr<kxdriver::Driver> driver = kxdriver::Driver::Start(kPath);
    ASSERT_TRUE(driver);
    DWORD error = 0;
    std::unique_ptr<DeviceControl> device = DeviceControl::Open(kPath, &error);
    ASSERT_TRUE(device) << error;
    EXPECT_EQ(kPath, device->path());
    EXPECT_EQ(device->CallbackManagerId(), driver->CallbackManagerId());

    EXPECT_EQ(S_OK, device->StartActivity(100, 0));
    EXPECT_EQ(S_OK, device->StopActivity());
    EXPECT_EQ(S_OK, device->EmitActivity(3, 0));
    const uint32_t kUnknownTarget = 0xDEAD0001;
    EXPECT_EQ(E_INVALIDARG, device->EmitActivity(1, kUnknownTarget));
    EXPECT_EQ(E_INVALIDARG, driver->EmitActivity(1, kUnknownTarget));
    EXPECT_EQ(E_INVALIDARG, device->StartActivity(1000001, 0));
}

// The counters through the device, with the module's sinks registered and events delivered.
TEST(DeviceControl, CountersInTheirOrderWithSinksRegistered) {
    SessionOptions options;
    options.modulePath = KESTRIX_MODULE_PATH;
    std::unique_ptr<Session> session = Session::Open(options);
    DWORD error = 0;
    std::unique_ptr<DeviceControl> device = DeviceControl::Open(session->devicePath(), &error);
    ASSERT_TRUE(device) << error;
    {
        ObjectTree tree(*session, false);
        EventRecorder sink;
        std::vector<std::pair<const TreeNode*, DWORD>> registered;
        for (const TreeNode& node : tree.nodes()) {
            DWORD cookie = 0;
            if (HasSinks(node) && registered.size() < 3) {
                ASSERT_EQ(S_OK, RegisterSinkOn(node, &sink, 0, 0, &cookie));
                registered.emplace_back(&node, cookie);
            }
        }
        const uint32_t kTicks = 5;
        ASSERT_EQ(S_OK, device->EmitActivity(kTicks, 0));
        ASSERT_TRUE(
            sink.WaitFor(3 * kTicks, EventRecorder::Clock::now() + std::chrono::seconds(10)));
        kxdriver::EventCounters viaDevice = device->Counters();
        kxdriver::EventCounters direct = session->driver().Counters();
        EXPECT_EQ(viaDevice.queued, 3 * kTicks);
        EXPECT_EQ(viaDevice.delivered, 3 * kTicks);
        EXPECT_EQ(0u, viaDevice.pending);
        EXPECT_EQ(3u, viaDevice.registrations);
        EXPECT_EQ(viaDevice.heldFetches, direct.heldFetches);
        // This process's share: every registration and event here is its own.
        kxdriver::EventCounters own = device->OwnCounters();
        EXPECT_TRUE(device->CountsPerProcess());
        EXPECT_EQ((std::vector<uint32_t>{own.queued, own.delivered, own.pending, own.dropped,
                                         own.discarded, own.registrations}),
                  (std::vector<uint32_t>{3 * kTicks, 3 * kTicks, 0, 0, 0, 3}));
        for (auto& r : registered) EXPECT_EQ(S_OK, UnregisterSinkOn(*r.first, r.second));
        EXPECT_EQ(0u, device->Counters().registrations);
    }
    device.reset();
    EXPECT_EQ(S_OK, session->Close());
}

TEST(DeviceControl, AMissingDriverIsNoHandleAndItsError) {
    DWORD error = 0;
    EXPECT_FALSE(DeviceControl::Open(kPath, &error));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), error);
}

TEST(DeviceControl, ADetachedDriverFailsTheRequestsAtTheDeviceLevel) {
    std::unique_ptr<kxdriver::Driver> driver = kxdriver::Driver::Start(kPath);
    ASSERT_TRUE(driver);
    DWORD error = 0;
    std::unique_ptr<DeviceControl> device = DeviceControl::Open(kPath, &error);
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->Gone());
    driver.reset();
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), device->EmitActivity(1, 0));
    EXPECT_THROW(device->Counters(), Failure);
    EXPECT_TRUE(device->Gone());
}

}  // namespace
}  // namespace kxctl
