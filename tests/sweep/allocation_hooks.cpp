// Every allocation the module may fail on goes through here: GlobalAlloc through the Win32
// layer's hook, and the non-throwing operator new, which the module (and the Win32 layer's
// thread and mutex objects) use for what they can do without. The test binary exports these
// definitions, so the loaded module binds to them. A throwing new is left alone: nothing that
// uses it can report a failure.
#include <kxdevice.h>

#include <new>

#include "fault_plan.h"

namespace {

BOOL GlobalAllocAllowed(SIZE_T bytes) {
    return !kxsweep::FaultPlan::ShouldFail(kxsweep::FaultKind::Allocation, bytes);
}

// Installed before main; it fails nothing while the plan is disarmed.
__attribute__((constructor)) void InstallAllocHook() {
    KxSetAllocHook(&GlobalAllocAllowed);
}

template <class Allocate>
void* AllocateUnlessFailed(std::size_t bytes, Allocate allocate) noexcept {
    if (kxsweep::FaultPlan::ShouldFail(kxsweep::FaultKind::Allocation, bytes)) return nullptr;
    try {
        // The throwing form underneath keeps the allocation of the kind delete expects (a
        // sanitizer checks that the two match).
        return allocate();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return AllocateUnlessFailed(bytes, [bytes] { return ::operator new(bytes); });
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return AllocateUnlessFailed(bytes, [bytes] { return ::operator new[](bytes); });
}
