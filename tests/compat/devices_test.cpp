/*
 * Checks how a simulated device is attached to a path and detached again, above all when a detach
 * meets an open in progress. A fake device holds its open callback until the test releases it,
 * while one thread opens the path and another detaches it. Both note their steps in one list under
 * the device's lock, and the order of that list is the result. The device lives on the test's
 * stack, so it must be detached before the test returns.
 */
#include <gtest/gtest.h>
#include <kxdevice.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kPath[] = "\\\\.\\KxCompatTest";

// A device whose open waits until the test lets it go, recording what happened in order.
struct SlowOpenDevice {
    std::mutex lock;
    std::condition_variable changed;
    bool inOpen = false;
    bool release = false;
    std::vector<std::string> events;

    void Record(const char* event) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(event);
        changed.notify_all();
    }

    // The wait gives up the lock, so the test can set release while the open is held here.
    static void* Open(void* device) {
        auto* self = static_cast<SlowOpenDevice*>(device);
        std::unique_lock<std::mutex> hold(self->lock);
        self->inOpen = true;
        self->changed.notify_all();
        self->changed.wait(hold, [&] { return self->release; });
        self->events.push_back("open returns");
        return self;
    }
    static void Close(void*, void*) {}
    static BOOL Control(void*, void*, DWORD, const void*, DWORD, void*, DWORD, DWORD*) {
        return TRUE;
    }
};

const KxDeviceOps kSlowOps = {&SlowOpenDevice::Open, &SlowOpenDevice::Close,
                              &SlowOpenDevice::Control};

TEST(KxDetachDevice, WaitsForAnOpenAlreadyInsideTheDevice) {
    SlowOpenDevice device;
    ASSERT_TRUE(KxAttachDevice(kPath, &kSlowOps, &device));
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::thread opener([&] {
        handle =
            CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    });
    {
        std::unique_lock<std::mutex> hold(device.lock);
        // The detach must not start before the open is inside the device, or the open could find
        // the path already gone.
        device.changed.wait(hold, [&] { return device.inOpen; });
    }
    std::atomic<bool> detachCalled{false};
    std::thread detacher([&] {
        detachCalled = true;
        EXPECT_TRUE(KxDetachDevice(kPath));
        device.Record("detach returns");
    });
    while (!detachCalled) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> hold(device.lock);
        device.release = true;
        device.changed.notify_all();
    }
    opener.join();
    detacher.join();
    // Both threads are joined, so the list is read without the lock.
    EXPECT_EQ((std::vector<std::string>{"open returns", "detach returns"}), device.events);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);  // the open that got in keeps its handle
    EXPECT_TRUE(CloseHandle(handle));
    // The path is gone for new opens.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(kPath, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

TEST(KxAttachDevice, RefusesATakenPathIgnoringCase) {
    SlowOpenDevice device;
    ASSERT_TRUE(KxAttachDevice(kPath, &kSlowOps, &device));
    // The same path in lower case. The refusal must leave the first attachment in place, so one
    // detach succeeds and a second finds nothing.
    EXPECT_FALSE(KxAttachDevice("\\\\.\\kxcompattest", &kSlowOps, &device));
    EXPECT_TRUE(KxDetachDevice(kPath));
    EXPECT_FALSE(KxDetachDevice(kPath));
}

}  // namespace
