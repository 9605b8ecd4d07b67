// Whether the calling thread is running the top-level exception filter. The filter runs in a
// signal handler that may have interrupted any code, the allocator's or a lock holder's, so
// there the layer's calls take paths that neither allocate nor take a lock.
#pragma once

#include <windows.h>

#include <time.h>

namespace kxcompat {

extern __thread int filterDepth __attribute__((tls_model("initial-exec")));

inline bool HandlingFault() {
    return filterDepth > 0;
}

// Done when a filter is set, outside any fault: what local time needs while one is handled.
void PrepareLocalTimeForFaults();

// The local time of a UTC second from what was prepared (milliseconds aside): GetLocalTime's
// answer while a fault is handled.
void LocalTimeDuringFault(time_t utc, LPSYSTEMTIME systemTime);

}  // namespace kxcompat
