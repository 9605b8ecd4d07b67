#include "harness/allocation_failure.h"

#include <optional>

#include "support/allocation_hook.h"

namespace kxfuzz {

// A registration made from a callback inside another one calls this again: the later call
// takes over, so a nested failure plan replaces the outer one rather than stacking hooks.
void FailAllocationOnThisThread(DWORD k) {
    static std::optional<kxtest::AllocationHook> hook;
    hook.reset();
    if (k) {
        hook.emplace(kxtest::AllocationHook::FailMask(1u << (k - 1)),
                     kxtest::AllocationHook::Threads::Mine);
    }
}

}  // namespace kxfuzz
