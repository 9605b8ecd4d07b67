#pragma once

#include <windows.h>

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

class LockHold {
  public:
    explicit LockHold(RecursiveLock& lock) : lock_(lock) { lock_.Enter(); }
    ~LockHold() { lock_.Leave(); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

  private:
    RecursiveLock& lock_;
};

}  // namespace kx
