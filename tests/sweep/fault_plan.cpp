/*
 * Decides, event by event, whether the caller must fail. Arm sets the target and clears the
 * counts, ShouldFail counts and judges events from any thread, and Disarm stops this and reports
 * whether anything was failed. The state is process-wide, so one plan runs at a time.
 */
#include "fault_plan.h"

#include <atomic>

namespace kxsweep {
namespace {

// Constant-initialised: the allocation hooks may ask before any static constructor has run.
std::atomic<bool> armed{false};
std::atomic<int> armedKind{0};
std::atomic<bool> lasting{false};
std::atomic<unsigned> target{0};
std::atomic<unsigned> seen{0};
std::atomic<bool> injected{false};
std::atomic<size_t> failedBytes{0};

}  // namespace

const char* NameOf(FaultKind kind) {
    switch (kind) {
        case FaultKind::Allocation:
            return "Allocation";
        case FaultKind::Exchange:
            return "Exchange";
        case FaultKind::DeviceOpen:
            return "DeviceOpen";
    }
    return "?";
}

const char* NameOf(FaultSpan span) {
    return span == FaultSpan::Once ? "Once" : "FromThenOn";
}

void FaultPlan::Arm(FaultKind kind, FaultSpan span, unsigned k) {
    seen = 0;
    lasting = span == FaultSpan::FromThenOn;
    injected = false;
    failedBytes = 0;
    target = k;
    armedKind = int(kind);
    // Set last, so a thread that sees the plan armed also sees its new target and cleared counts.
    armed = true;
}

bool FaultPlan::Disarm() {
    armed = false;
    return injected;
}

bool FaultPlan::Armed(FaultKind kind) {
    return armed && armedKind == int(kind);
}

bool FaultPlan::ShouldFail(FaultKind kind, size_t bytes) {
    if (!Armed(kind)) return false;
    const unsigned n = ++seen;
    // With target 3, Once fails event 3 alone, while FromThenOn fails 3, 4 and all later ones.
    if (n < target || (n > target && !lasting)) return false;
    if (n == target) failedBytes = bytes;
    injected = true;
    return true;
}

size_t FaultPlan::FailedBytes() {
    return failedBytes;
}

}  // namespace kxsweep
