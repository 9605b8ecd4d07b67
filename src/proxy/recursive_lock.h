#pragma once

#include <windows.h>

#include "proxy/lock_hold.h"

namespace kx {

// A lock the owning thread may take again, so a destructor can unregister while the unload
// sweep walks the table on the same thread.
class RecursiveLock {
  public:
    RecursiveLock() { InitializeCriticalSection(&section_); }
    ~RecursiveLock() { DeleteCriticalSection(&section_); }
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

  private:
    CRITICAL_SECTION section_;
};

using LockHold = Hold<RecursiveLock>;

}  // namespace kx
