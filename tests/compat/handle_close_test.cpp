// Closing a device handle while calls are inside the device: the close callback runs once,
// after the last call in flight has returned, whichever thread that is.
#include <gtest/gtest.h>
#include <kxdevice.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Attaches a device that counts its own callbacks, then opens, calls and closes handles to it from
// several threads. Each open allocates a state object that comes back as the handle argument of
// later callbacks and is deleted by the close callback. The counters live in the fixture's device
// object, and TearDown checks them after each test: as many closes as opens, and no close while a
// call was inside.
constexpr char kPath[] = "\\\\.\\KxHandleCloseTest";

// Per-handle state that remembers being closed, so a call reaching a closed handle shows up.
struct HandleState {
    std::atomic<bool> closed{false};
    std::atomic<int> callsInside{0};
};

thread_local int closesOnThisThread = 0;

struct CountingDevice {
    std::atomic<int> opens{0}, closes{0}, callsAfterClose{0}, closesWithCallsInside{0};
    // When set, a call with code kHold waits until released.
    std::mutex lock;
    std::condition_variable changed;
    // holding and release are guarded by lock: held calls report their arrival through the first
    // and leave on the second.
    int holding = 0;
    bool release = false;
    HANDLE nested = INVALID_HANDLE_VALUE;  // a call with code kNest calls this handle

    static constexpr DWORD kHold = 1, kNest = 2;

    static void* Open(void* device) {
        static_cast<CountingDevice*>(device)->opens++;
        return new HandleState;
    }
    static void Close(void* device, void* handle) {
        auto* self = static_cast<CountingDevice*>(device);
        auto* state = static_cast<HandleState*>(handle);
        if (state->callsInside != 0) self->closesWithCallsInside++;
        state->closed = true;
        self->closes++;
        closesOnThisThread++;
        delete state;
    }
    static BOOL Control(void* device, void* handle, DWORD code, const void*, DWORD, void*, DWORD,
                        DWORD* returned) {
        auto* self = static_cast<CountingDevice*>(device);
        auto* state = static_cast<HandleState*>(handle);
        if (state->closed) self->callsAfterClose++;
        state->callsInside++;
        if (code == kHold) {
            std::unique_lock<std::mutex> hold(self->lock);
            self->holding++;
            self->changed.notify_all();
            self->changed.wait(hold, [&] { return self->release; });
        }
        BOOL ok = TRUE;
        if (code == kNest) {
            DWORD got;
            ok = DeviceIoControl(self->nested, 0, nullptr, 0, nullptr, 0, &got, nullptr) &&
                 CloseHandle(self->nested);
        }
        state->callsInside--;
        *returned = 0;
        return ok;
    }
};

const KxDeviceOps kOps = {&CountingDevice::Open, &CountingDevice::Close, &CountingDevice::Control};

class HandleCloseTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(KxAttachDevice(kPath, &kOps, &device)); }
    void TearDown() override {
        EXPECT_TRUE(KxDetachDevice(kPath));
        EXPECT_EQ(device.opens.load(), device.closes.load());
        EXPECT_EQ(0, device.callsAfterClose.load());
        EXPECT_EQ(0, device.closesWithCallsInside.load());
    }
    static HANDLE Open() { return CreateFileA(kPath, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr); }
    static BOOL Call(HANDLE h, DWORD code) {
        DWORD got;
        return DeviceIoControl(h, code, nullptr, 0, nullptr, 0, &got, nullptr);
    }

    CountingDevice device;
};

TEST_F(HandleCloseTest, CloseWaitsForNoCallButTheDeviceCloseWaitsForTheLastCall) {
    HANDLE h = Open();
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::vector<std::thread> callers;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] { succeeded += Call(h, CountingDevice::kHold) ? 1 : 0; });
    }
    {
        std::unique_lock<std::mutex> hold(device.lock);
        device.changed.wait(hold, [&] { return device.holding == 3; });
    }
    // Closing returns at once and retires the handle value; the close callback is left to the last
    // of the three calls.
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(0, device.closes.load()) << "three calls are still inside";
    EXPECT_FALSE(Call(h, 0));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(CloseHandle(h));
    {
        // Setting the flag under the mutex keeps a waiter from testing it, missing the wake-up and
        // sleeping on.
        std::lock_guard<std::mutex> hold(device.lock);
        device.release = true;
        device.changed.notify_all();
    }
    // The close callback runs as the last held call leaves, so the callers are joined before the
    // closes are counted.
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(3, succeeded.load());
    EXPECT_EQ(1, device.closes.load());
}

TEST_F(HandleCloseTest, ACallFromInsideACallMayUseAndCloseAnotherHandle) {
    HANDLE outer = Open();
    device.nested = Open();
    ASSERT_NE(INVALID_HANDLE_VALUE, device.nested);
    EXPECT_TRUE(Call(outer, CountingDevice::kNest));
    EXPECT_EQ(1, device.closes.load());
    EXPECT_FALSE(Call(device.nested, 0)) << "closed from inside the outer call";
    EXPECT_TRUE(CloseHandle(outer));
    EXPECT_EQ(2, device.closes.load());
}

// Callers race a thread that keeps closing and reopening the handles they call.
TEST_F(HandleCloseTest, CallsRacingClosesNeverReachAClosedHandle) {
    constexpr int kHandles = 4;
    // Atomic, since callers load a slot while the main thread swaps it.
    std::atomic<HANDLE> handles[kHandles];
    for (auto& h : handles) h = Open();
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&, i] {
            // The result is ignored: a caller may have loaded a handle just before it was closed,
            // and a failed call is then correct.
            for (unsigned n = i; !stop; ++n) Call(handles[n % kHandles], 0);
        });
    }
    for (int round = 0; round < 3000; ++round) {
        HANDLE fresh = Open();
        // Swapping before closing means a caller that loads the slot afterwards gets the fresh
        // handle.
        HANDLE old = handles[round % kHandles].exchange(fresh);
        EXPECT_TRUE(CloseHandle(old));
    }
    stop = true;
    for (std::thread& t : callers) t.join();
    for (auto& h : handles) EXPECT_TRUE(CloseHandle(h));
    // The 4 handles opened at the start plus 3000 replacements make 3004 closes.
    EXPECT_EQ(kHandles + 3000, device.closes.load());
}

// Whoever has called a handle before (nobody, the closing thread, one other thread, several),
// its close reaches the device before CloseHandle returns once no call is inside; with one
// other thread's call inside, when that call returns.
TEST_F(HandleCloseTest, ACloseReachesTheDeviceAtOnceWhenNoCallIsInsideWhoeverCalledBefore) {
    const struct {
        const char* callers;
        int otherThreads;
        bool ownCall;
    } cases[] = {{"nobody", 0, false},
                 {"the closing thread", 0, true},
                 {"one other thread", 1, false},
                 {"three other threads and the closing one", 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callers);
        const int before = device.closes.load();
        HANDLE h = Open();
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        if (c.ownCall) {
            EXPECT_TRUE(Call(h, 0));
        }
        for (int i = 0; i < c.otherThreads; ++i) {
            std::thread([&] { EXPECT_TRUE(Call(h, 0)); }).join();
        }
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(before + 1, device.closes.load());
    }
}

// The handle opened by the closing thread, or by the calling thread itself (a thread that has
// called before, so the open records it as the handle's caller and its call records nothing).
TEST_F(HandleCloseTest, ACloseBesideTheOneOtherCallersCallWaitsForItsEnd) {
    for (const bool openedByCaller : {false, true}) {
        SCOPED_TRACE(openedByCaller ? "opened by the caller" : "opened by the closer");
        const int before = device.closes.load();
        std::atomic<HANDLE> h{openedByCaller ? INVALID_HANDLE_VALUE : Open()};
        std::thread caller([&] {
            if (openedByCaller) {
                HANDLE first = Open();
                EXPECT_TRUE(Call(first, 0));
                EXPECT_TRUE(CloseHandle(first));
                h = Open();
            }
            EXPECT_TRUE(Call(h, CountingDevice::kHold));
        });
        {
            std::unique_lock<std::mutex> hold(device.lock);
            device.changed.wait(hold, [&] { return device.holding == 1; });
        }
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(before + (openedByCaller ? 1 : 0), device.closes.load())
            << "the call is still inside";
        {
            std::lock_guard<std::mutex> hold(device.lock);
            device.release = true;
            device.changed.notify_all();
        }
        caller.join();
        EXPECT_EQ(before + (openedByCaller ? 2 : 1), device.closes.load());
        device.holding = 0;
        device.release = false;
    }
}

// Threads that call and close their own handles at once: each close reaches the device on its
// own thread before CloseHandle returns.
TEST_F(HandleCloseTest, ClosesOnManyThreadsEachReachTheDeviceBeforeTheyReturn) {
    constexpr int kThreads = 8, kRounds = 300;
    std::vector<std::thread> closers;
    for (int i = 0; i < kThreads; ++i) {
        closers.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                HANDLE h = Open();
                EXPECT_TRUE(Call(h, 0));
                const int closedHere = closesOnThisThread;
                EXPECT_TRUE(CloseHandle(h));
                EXPECT_EQ(closedHere + 1, closesOnThisThread);
            }
        });
    }
    for (std::thread& t : closers) t.join();
    EXPECT_EQ(kThreads * kRounds, device.closes.load());
}

}  // namespace
