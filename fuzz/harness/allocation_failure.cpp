#include "harness/allocation_failure.h"

#include <kxdevice.h>

#include <atomic>

namespace kxfuzz {
namespace {

std::atomic<DWORD> failThread{0};
std::atomic<DWORD> failCountdown{0};

BOOL FailKth(SIZE_T) {
    if (GetCurrentThreadId() != failThread.load()) return TRUE;
    DWORD left = failCountdown.load();
    if (left == 0) return TRUE;
    failCountdown.store(left - 1);
    return left != 1;
}

}  // namespace

void FailAllocationOnThisThread(DWORD k) {
    failThread.store(GetCurrentThreadId());
    failCountdown.store(k);
    KxSetAllocHook(k ? &FailKth : nullptr);
}

}  // namespace kxfuzz
