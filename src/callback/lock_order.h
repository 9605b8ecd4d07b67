// The one nesting of the callback manager's locks: the table mutex, then life_. A reclaim pass
// holds the mutex while a client's reason-1 callback may Register, and so Start, which takes
// life_. Nothing takes the mutex while it holds life_. Debug builds check it on every take.
#pragma once

#include <assert.h>

namespace kx {

enum class LockRank { Table, Life };

#ifdef NDEBUG
inline void NoteLockTaken(LockRank) {}
inline void NoteLockGiven(LockRank) {}
#else
namespace lock_order {
// Trivially destructible, so a thread's end costs nothing for them.
inline thread_local int tableDepth = 0;
inline thread_local int lifeDepth = 0;
}  // namespace lock_order

inline void NoteLockTaken(LockRank rank) {
    if (rank == LockRank::Table) {
        assert(lock_order::lifeDepth == 0 && "the table mutex is taken before life_, never after");
        ++lock_order::tableDepth;
    } else {
        ++lock_order::lifeDepth;
    }
}
inline void NoteLockGiven(LockRank rank) {
    --(rank == LockRank::Table ? lock_order::tableDepth : lock_order::lifeDepth);
}
#endif

}  // namespace kx
