// The Win32 layer's mutexes and threads, as the callback manager uses them.
#include <kxtesthooks.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Runs fn on another thread and returns its result.
template <class Fn>
auto OnOtherThread(Fn fn) {
    // The result starts value-initialised and is assigned on the other thread, so fn must return a
    // type that can be default-constructed and assigned. Joining before the read makes that
    // assignment visible here, and also lets fn refer to the caller's locals.
    decltype(fn()) result{};
    std::thread other([&] { result = fn(); });
    other.join();
    return result;
}

// A one-way latch: once open it stays open, so a Pass that comes after Open returns at once and
// neither side has to arrive first.
class Gate {
  public:
    void Open() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> hold(lock_);
        // The predicate covers both a spurious wake and an Open that happened before the wait
        // began, whose notification nobody heard.
        changed_.wait(hold, [&] { return open_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

DWORD WINAPI TakeAndEnd(LPVOID mutex) {
    return WaitForSingleObject(mutex, INFINITE);  // and ends without giving it back
}

// The exit code 7 differs both from STILL_ACTIVE and from the 0 that the test's variable starts
// with.
DWORD WINAPI PassThenSeven(LPVOID gate) {
    static_cast<Gate*>(gate)->Pass();
    return 7;
}

// The steps of a thread that outlives its handle: the thread opens started and ended, the test
// opens release in between.
struct Gates {
    Gate started, release, ended;
};

DWORD WINAPI OpenPassOpen(LPVOID parameter) {
    auto* gates = static_cast<Gates*>(parameter);
    gates->started.Open();
    gates->release.Pass();
    gates->ended.Open();
    return 0;
}

TEST(CompatMutex, OwnerTakesItAgainAndOthersWaitUntilEveryHoldIsGivenBack) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(nullptr, mutex);
    auto tryTake = [mutex] {
        DWORD result = WaitForSingleObject(mutex, 0);
        if (result == WAIT_OBJECT_0) ReleaseMutex(mutex);
        return result;
    };
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    EXPECT_EQ(WAIT_TIMEOUT, OnOtherThread(tryTake));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WAIT_TIMEOUT, OnOtherThread(tryTake));  // still held once
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WAIT_OBJECT_0, OnOtherThread(tryTake));
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST(CompatMutex, ReleaseByAThreadThatDoesNotOwnItFails) {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);  // owned by this thread from the start
    auto release = [mutex] {
        // Cleared first, so the error read below can only come from this ReleaseMutex.
        SetLastError(0);
        BOOL released = ReleaseMutex(mutex);
        // The last error belongs to the calling thread, so it has to be read here and carried back
        // with the result; after the join it would be out of reach.
        return std::make_pair(released, GetLastError());
    };
    EXPECT_EQ(OnOtherThread(release), std::make_pair(FALSE, DWORD(ERROR_NOT_OWNER)));
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The single hold from creation is gone, so even the former owner is now refused.
    EXPECT_EQ(release(), std::make_pair(FALSE, DWORD(ERROR_NOT_OWNER)));  // owned by nobody
    CloseHandle(mutex);
}

TEST(CompatMutex, MutexLeftOwnedByAnEndedThreadIsAbandoned) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, &TakeAndEnd, mutex, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mutex, INFINITE));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(thread);
    CloseHandle(mutex);
}

TEST(CompatMutex, MutexLeftOwnedByAThreadNotMadeByCreateThreadIsAbandoned) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    OnOtherThread([mutex] {
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);  // given up once, so the next take is the thread's quick one
        return WaitForSingleObject(mutex, INFINITE);
    });
    EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mutex, INFINITE));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

// A thread's last mutex is found again quickly; its handle closed, or its value reused for
// another mutex, the thread must meet what the handle names now.
TEST(CompatMutex, HandleOfTheLastMutexGivenUpClosedOrReusedNamesWhatItNamesNow) {
    HANDLE first = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, INFINITE));
    ASSERT_TRUE(ReleaseMutex(first));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, INFINITE));  // owned as it is closed
    ASSERT_TRUE(CloseHandle(first));
    SetLastError(0);
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(first, 0));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(ReleaseMutex(first));

    HANDLE second = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_EQ(second, first);  // the slot given back is the next one given out
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(second));
    EXPECT_EQ(DWORD(ERROR_NOT_OWNER), GetLastError());
    EXPECT_EQ(WAIT_OBJECT_0,
              OnOtherThread([second] { return WaitForSingleObject(second, INFINITE); }));
    EXPECT_EQ(WAIT_ABANDONED,
              WaitForSingleObject(second, INFINITE));  // that thread ended owning it
    EXPECT_TRUE(ReleaseMutex(second));
    CloseHandle(second);
}

struct StackProbe {
    DWORD id = 0;
};

// Uses far more stack than the 4 KiB asked for, as a client callback on the worker may.
DWORD WINAPI DeepThread(LPVOID parameter) {
    // volatile keeps the writes from being optimised away, so the stack is really touched. The
    // array alone is 64 times the 4096 bytes requested.
    volatile BYTE scratch[256 * 1024];
    // One write in each 4096-byte step, 64 in all. Every i is a multiple of 4096, so its low byte,
    // the value stored, is 0.
    for (size_t i = 0; i < sizeof scratch; i += 4096) scratch[i] = BYTE(i);
    static_cast<StackProbe*>(parameter)->id = GetCurrentThreadId();
    // scratch[4096] holds BYTE(4096), which is 0, so the exit code is exactly 0x1234; reading it
    // back also keeps the array in use.
    return 0x1234 + scratch[4096];
}

TEST(CompatThread, SmallRequestedStackStillRunsDeepCodeAndGivesItsExitCode) {
    StackProbe probe;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 4096, &DeepThread, &probe, 0, &id);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(0x1234u + 0u, code);
    EXPECT_EQ(id, probe.id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(CompatThread, RunningThreadIsStillActiveAndAFiniteWaitTimesOut) {
    Gate gate;
    HANDLE thread = CreateThread(nullptr, 4096, &PassThenSeven, &gate, 0, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(DWORD(STILL_ACTIVE), code);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 20));
    gate.Open();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(7u, code);
    CloseHandle(thread);
}

TEST(CompatThread, HandleClosedWhileTheThreadRunsLeavesTheThreadRunning) {
    Gates gates;
    HANDLE thread = CreateThread(nullptr, 4096, &OpenPassOpen, &gates, 0, nullptr);
    gates.started.Pass();
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(thread, 0));
    gates.release.Open();
    gates.ended.Pass();
}

// At namespace scope because the hook lambda captures nothing and has no other place to leave what
// it saw.
SIZE_T askedStack = 0;

TEST(CompatThread, ThreadHookRefusesCreationUntilRemoved) {
    KxSetThreadHook([](SIZE_T stackSize) -> BOOL {
        askedStack = stackSize;
        return FALSE;
    });
    Gate gate;
    gate.Open();
    DWORD id = 0xDEADBEEF;
    SetLastError(0);
    EXPECT_EQ(nullptr, CreateThread(nullptr, 4096, &PassThenSeven, &gate, 0, &id));
    EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    EXPECT_EQ(4096u, askedStack);
    EXPECT_EQ(0xDEADBEEFu, id);
    KxSetThreadHook(nullptr);
    HANDLE thread = CreateThread(nullptr, 4096, &PassThenSeven, &gate, 0, &id);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    CloseHandle(thread);
}

std::atomic<DWORD> watchedBegun{0}, watchedEnded{0};

// The watch sees the thread begin before CreateThread returns and end before a wait returns.
TEST(CompatThread, ThreadWatchSeesEachThreadBeginAndEnd) {
    watchedBegun = watchedEnded = 0;
    KxSetThreadWatch([](DWORD id, BOOL ending) { (ending ? watchedEnded : watchedBegun) = id; });
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &PassThenSeven, &gate, 0, &id);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(watchedBegun.load(), id);
    EXPECT_EQ(0u, watchedEnded.load());
    gate.Open();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    EXPECT_EQ(watchedEnded.load(), id);
    KxSetThreadWatch(nullptr);
    CloseHandle(thread);
}

TEST(CompatWait, HandlesOfOtherKindsAreRefused) {
    SetLastError(0);
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(nullptr, 0));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(mutex, &code));
    EXPECT_EQ(nullptr, CreateMutexA(nullptr, FALSE, "named"));
    CloseHandle(mutex);
    EXPECT_EQ(nullptr, CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
}

}  // namespace

namespace {

// A section with a spin count is still a recursive lock: its owner enters again, another thread
// neither tries it nor enters it until the owner has left as often as it entered, however long
// the owner holds it beyond the spinning.
TEST(CriticalSectionTest, ASpinningSectionIsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 1000));
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    EXPECT_FALSE(OnOtherThread([&] {
        const bool entered = TryEnterCriticalSection(&section);
        if (entered) LeaveCriticalSection(&section);
        return entered;
    }));
    LeaveCriticalSection(&section);

    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        entered = true;
        LeaveCriticalSection(&section);
    });
    Sleep(50);  // past any spinning: the other thread sleeps on the section
    EXPECT_FALSE(entered.load());
    LeaveCriticalSection(&section);
    other.join();
    EXPECT_TRUE(entered.load());
    DeleteCriticalSection(&section);
}

}  // namespace
