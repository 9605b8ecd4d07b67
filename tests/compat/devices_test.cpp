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

// A host's open may itself open devices and attach others; each stays usable and detaches.
struct NestingDevice {
    static constexpr char kInner[] = "\\\\.\\KxCompatInner";
    static constexpr char kLate[] = "\\\\.\\KxCompatLate";
    HANDLE inner = INVALID_HANDLE_VALUE;
    BOOL lateAttached = FALSE;

    static void* Open(void* device) {
        auto* self = static_cast<NestingDevice*>(device);
        if (self->inner == INVALID_HANDLE_VALUE) {
            self->inner = CreateFileA(kInner, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            self->lateAttached = KxAttachDevice(kLate, &kPlainOps, self);
        }
        return self;
    }
    static void* PlainOpen(void* device) { return device; }
    static void Close(void*, void*) {}
    static BOOL Control(void*, void*, DWORD, const void*, DWORD, void*, DWORD, DWORD* returned) {
        *returned = 0;
        return TRUE;
    }
    static const KxDeviceOps kPlainOps;
};
const KxDeviceOps NestingDevice::kPlainOps = {&NestingDevice::PlainOpen, &NestingDevice::Close,
                                              &NestingDevice::Control};
const KxDeviceOps kNestingOps = {&NestingDevice::Open, &NestingDevice::Close,
                                 &NestingDevice::Control};

TEST(KxAttachDevice, AHostsOpenMayOpenAndAttachDevices) {
    NestingDevice device;
    ASSERT_TRUE(KxAttachDevice(kPath, &kNestingOps, &device));
    ASSERT_TRUE(KxAttachDevice(NestingDevice::kInner, &NestingDevice::kPlainOps, &device));
    HANDLE outer = CreateFileA(kPath, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, outer);
    ASSERT_NE(INVALID_HANDLE_VALUE, device.inner);
    EXPECT_TRUE(device.lateAttached);
    HANDLE late = CreateFileA(NestingDevice::kLate, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, late);
    for (HANDLE h : {outer, device.inner, late}) {
        DWORD returned = 1;
        EXPECT_TRUE(DeviceIoControl(h, 0, nullptr, 0, nullptr, 0, &returned, nullptr));
        EXPECT_TRUE(CloseHandle(h));
    }
    for (const char* path : {NestingDevice::kLate, NestingDevice::kInner, kPath}) {
        EXPECT_TRUE(KxDetachDevice(path)) << path;
    }
}

// Opens on several threads while another path is attached and detached over and over: every
// open of the path that stays attached succeeds, and the lists replaced under the opens are
// freed only after them (a sanitizer build sees any read of a freed one).
TEST(KxAttachDevice, OpensMeetAttachesAndDetachesOfOtherPaths) {
    NestingDevice device;
    ASSERT_TRUE(KxAttachDevice(NestingDevice::kInner, &NestingDevice::kPlainOps, &device));
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> openers;
    for (int i = 0; i < 4; ++i) {
        openers.emplace_back([&] {
            while (!stop) {
                HANDLE h =
                    CreateFileA(NestingDevice::kInner, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                if (h == INVALID_HANDLE_VALUE || !CloseHandle(h)) failed++;
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(KxAttachDevice(NestingDevice::kLate, &NestingDevice::kPlainOps, &device));
        ASSERT_TRUE(KxDetachDevice(NestingDevice::kLate));
    }
    stop = true;
    for (std::thread& t : openers) t.join();
    EXPECT_EQ(0, failed.load());
    EXPECT_TRUE(KxDetachDevice(NestingDevice::kInner));
}

}  // namespace

namespace {

struct CountingDevice {
    static void* Open(void* device) { return device; }
    static void Close(void*, void*) {}
    static BOOL Control(void*, void*, DWORD, const void*, DWORD, void*, DWORD, DWORD*) {
        return TRUE;
    }
};

const KxDeviceOps kCountingOps = {&CountingDevice::Open, &CountingDevice::Close,
                                  &CountingDevice::Control};

HANDLE OpenAt(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// A handle names the attachment it was opened on: the same for two handles of one attachment,
// another once the device is detached and attached again at the same path, and its own still
// after the detach.
TEST(KxDeviceInstanceOf, NamesTheAttachmentAHandleWasOpenedOn) {
    CountingDevice device;
    ASSERT_TRUE(KxAttachDevice(kPath, &kCountingOps, &device));
    HANDLE first = OpenAt(kPath);
    HANDLE second = OpenAt(kPath);
    ASSERT_NE(INVALID_HANDLE_VALUE, first);
    ASSERT_NE(INVALID_HANDLE_VALUE, second);
    const DWORD before = KxDeviceInstanceOf(first);
    EXPECT_NE(0u, before);
    EXPECT_EQ(before, KxDeviceInstanceOf(second));

    ASSERT_TRUE(KxDetachDevice(kPath));
    ASSERT_TRUE(KxAttachDevice(kPath, &kCountingOps, &device));
    HANDLE later = OpenAt(kPath);
    ASSERT_NE(INVALID_HANDLE_VALUE, later);
    EXPECT_NE(0u, KxDeviceInstanceOf(later));
    EXPECT_NE(before, KxDeviceInstanceOf(later));
    EXPECT_EQ(before, KxDeviceInstanceOf(first));

    for (HANDLE h : {first, second, later}) CloseHandle(h);
    EXPECT_EQ(0u, KxDeviceInstanceOf(first)) << "a closed handle";
    EXPECT_EQ(0u, KxDeviceInstanceOf(INVALID_HANDLE_VALUE));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(nullptr, mutex);
    EXPECT_EQ(0u, KxDeviceInstanceOf(mutex)) << "not a device";
    CloseHandle(mutex);
    ASSERT_TRUE(KxDetachDevice(kPath));
}
