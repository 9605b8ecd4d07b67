#pragma once

#include <windows.h>

namespace kx {

// The proxies' counts are the plain LONGs their layouts fix (see CDrvProxy::refCount), so they
// are reached through interlocked operations rather than std::atomic.

// A count that other threads change with interlocked operations, read as one of them.
inline LONG ReadCount(const volatile LONG* refCount) {
    return InterlockedCompareExchange(const_cast<volatile LONG*>(refCount), 0, 0);
}

// Takes a reference unless the count already reached 0: a proxy whose final Release is under
// way on another thread must not be handed out again.
inline bool AddReferenceIfAlive(volatile LONG* refCount) {
    LONG count = *refCount;
    while (count > 0) {
        LONG seen = InterlockedCompareExchange(refCount, count + 1, count);
        if (seen == count) return true;
        count = seen;
    }
    return false;
}

}  // namespace kx
