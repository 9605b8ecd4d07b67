#pragma once

#include <windows.h>

#include "proxy/lock_hold.h"

namespace kx {

// A lock the owning thread may take again, so a destructor can unregister while the unload
// sweep walks the table on the same thread. It is held for a table operation, far shorter than
// a sleep and a wake: a thread that finds it held tries again for a while first.
class RecursiveLock {
  public:
    RecursiveLock() { InitializeCriticalSectionAndSpinCount(&section_, kSpinCount); }
    ~RecursiveLock() { DeleteCriticalSection(&section_); }
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

  private:
    static constexpr DWORD kSpinCount = 1000;
    CRITICAL_SECTION section_;
};

using LockHold = Hold<RecursiveLock>;

}  // namespace kx
