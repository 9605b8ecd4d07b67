/*
 * Counts GlobalAlloc calls and makes chosen ones fail. Constructing an AllocationHook resets the
 * shared state and installs Hook, which numbers each call it sees, records its size and asks the
 * rule whether to refuse it. Destruction uninstalls the hook before clearing the rule. FailMask
 * and FailSize build ready-made rules.
 */
#include "support/allocation_hook.h"

#include <gtest/gtest.h>
#include <kxdevice.h>

#include <atomic>

namespace kxtest {
namespace {

// The compat hook is a plain function: the one live AllocationHook keeps its state here.
struct HookState {
    bool installed = false;
    AllocationHook::Rule fails;
    int calls = 0;
    SIZE_T lastBytes = 0;
    std::atomic<DWORD> onlyThread{0};  // 0: every thread's calls; read by threads not seen
};
HookState state;

BOOL Hook(SIZE_T bytes) {
    const DWORD only = state.onlyThread.load();
    // A call from another thread succeeds without being counted, so it cannot shift the ordinals
    // the rule sees.
    if (only != 0 && only != GetCurrentThreadId()) return TRUE;
    const int ordinal = state.calls++;
    state.lastBytes = bytes;
    return !(state.fails && state.fails(ordinal, bytes));
}

}  // namespace

AllocationHook::AllocationHook() : AllocationHook(nullptr) {}

AllocationHook::AllocationHook(Rule fails, Threads threads) {
    EXPECT_FALSE(state.installed) << "one allocation hook at a time";
    state.installed = true;
    state.fails = std::move(fails);
    state.calls = 0;
    state.lastBytes = 0;
    state.onlyThread = threads == Threads::Mine ? GetCurrentThreadId() : 0;
    KxSetAllocHook(&Hook);
}

AllocationHook::~AllocationHook() {
    KxSetAllocHook(nullptr);
    state.installed = false;
    state.fails = nullptr;
}

int AllocationHook::calls() const {
    return state.calls;
}

SIZE_T AllocationHook::lastBytes() const {
    return state.lastBytes;
}

AllocationHook::Rule AllocationHook::FailMask(unsigned mask) {
    return [mask](int ordinal, SIZE_T) {
        // Shifting a 32-bit mask by 32 or more is undefined, so later calls fail only for ~0u.
        // Mask 5 fails calls 0 and 2.
        return ordinal >= 32 ? mask == ~0u : ((mask >> ordinal) & 1) != 0;
    };
}

AllocationHook::Rule AllocationHook::FailSize(SIZE_T bytes) {
    return [bytes](int, SIZE_T asked) { return asked == bytes; };
}

}  // namespace kxtest
