// Which failure the next run injects: the k-th event of one kind (an allocation, an exchange
// with the device, an open of the device), counted on every thread from Arm to Disarm.
#pragma once

#include <stddef.h>

namespace kxsweep {

enum class FaultKind { Allocation, Exchange, DeviceOpen };

const char* NameOf(FaultKind kind);

class FaultPlan {
  public:
    static void Arm(FaultKind kind, unsigned k);
    // True when the armed failure was injected; nothing fails after this.
    static bool Disarm();
    // Counts one event of `kind`; true when it is the one to fail. `bytes` is an allocation's
    // size, kept for the failed one.
    static bool ShouldFail(FaultKind kind, size_t bytes = 0);
    // The size of the allocation that was failed; 0 when none was.
    static size_t FailedBytes();
    // Events of the armed kind counted since Arm.
    static unsigned Seen();
};

}  // namespace kxsweep
