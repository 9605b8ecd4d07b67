// Which failure the next run injects: the k-th event of one kind (an allocation, an exchange
// with the device, an open of the device), counted on every thread from Arm to Disarm; either
// that one event alone, or it and every later one of its kind, as a lasting shortage would.
#pragma once

#include <stddef.h>

namespace kxsweep {

enum class FaultKind { Allocation, Exchange, DeviceOpen };
enum class FaultSpan { Once, FromThenOn };

const char* NameOf(FaultKind kind);
const char* NameOf(FaultSpan span);

class FaultPlan {
  public:
    static void Arm(FaultKind kind, FaultSpan span, unsigned k);
    // True when the armed failure was injected; nothing fails after this.
    static bool Disarm();
    // Counts one event of `kind`; true when it is the one to fail. `bytes` is an allocation's
    // size, kept for the failed one.
    static bool ShouldFail(FaultKind kind, size_t bytes = 0);
    // Whether events of `kind` are being counted: a cheap test before a costly one.
    static bool Armed(FaultKind kind);
    // The size of the first allocation that was failed; 0 when none was.
    static size_t FailedBytes();
};

}  // namespace kxsweep
