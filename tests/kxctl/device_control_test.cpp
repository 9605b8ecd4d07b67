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
    EXPECT_EQ(device->path(), kPath);
    EXPECT_EQ(device->CallbackManagerId(), driver->CallbackManagerId());

    EXPECT_EQ(device->StartActivity(100, 0), S_OK);
    EXPECT_EQ(device->StopActivity(), S_OK);
    EXPECT_EQ(device->EmitActivity(3, 0), S_OK);
    // The same bad target goes through the handle and straight to the driver, so the two error
    // codes can be compared.
    const uint32_t kUnknownTarget = 0xDEAD0001;
    EXPECT_EQ(device->EmitActivity(1, kUnknownTarget), E_INVALIDARG);
    EXPECT_EQ(driver->EmitActivity(1, kUnknownTarget), E_INVALIDARG);
    EXPECT_EQ(device->StartActivity(1000001, 0), E_INVALIDARG);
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
            // Stopping at three sinks fixes the arithmetic below: 5 ticks reaching 3 sinks make 15
            // events.
            if (HasSinks(node) && registered.size() < 3) {
                ASSERT_EQ(RegisterSinkOn(node, &sink, 0, 0, &cookie), S_OK);
                registered.emplace_back(&node, cookie);
            }
        }
        const uint32_t kTicks = 5;
        ASSERT_EQ(device->EmitActivity(kTicks, 0), S_OK);
        // Delivery is asynchronous, so the counters are read only after all 15 events have
        // arrived. Read earlier, pending could still be above zero and delivered below 15.
        ASSERT_TRUE(
            sink.WaitFor(3 * kTicks, EventRecorder::Clock::now() + std::chrono::seconds(10)));
        kxdriver::EventCounters viaDevice = device->Counters();
        kxdriver::EventCounters direct = session->driver().Counters();
        EXPECT_EQ(viaDevice.queued, 3 * kTicks);
        EXPECT_EQ(viaDevice.delivered, 3 * kTicks);
        EXPECT_EQ(viaDevice.pending, 0u);
        EXPECT_EQ(viaDevice.registrations, 3u);
        EXPECT_EQ(viaDevice.heldFetches, direct.heldFetches);
        // The sink is a local of this block, so each registration is undone before it goes out of
        // scope.
        for (auto& r : registered) EXPECT_EQ(UnregisterSinkOn(*r.first, r.second), S_OK);
        EXPECT_EQ(device->Counters().registrations, 0u);
    }
    device.reset();
    EXPECT_EQ(session->Close(), S_OK);
}

TEST(DeviceControl, AMissingDriverIsNoHandleAndItsError) {
    DWORD error = 0;
    EXPECT_FALSE(DeviceControl::Open(kPath, &error));
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(DeviceControl, ADetachedDriverFailsTheRequestsAtTheDeviceLevel) {
    std::unique_ptr<kxdriver::Driver> driver = kxdriver::Driver::Start(kPath);
    ASSERT_TRUE(driver);
    DWORD error = 0;
    std::unique_ptr<DeviceControl> device = DeviceControl::Open(kPath, &error);
    ASSERT_TRUE(device);
    // The handle stays open while its driver goes away, so the failure shows up on the next
    // request and not on opening.
    driver.reset();
    // Commands hand the device error back as an HRESULT, here 0x8007001F. Counters returns a
    // struct with no room for an error, so it throws.
    EXPECT_EQ(device->EmitActivity(1, 0), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
    EXPECT_THROW(device->Counters(), Failure);
}

}  // namespace
}  // namespace kxctl
