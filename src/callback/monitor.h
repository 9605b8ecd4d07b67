#pragma once

#include <windows.h>

#include "callback/lock_order.h"
#include "proxy/lock_hold.h"

namespace kx {

// life_: a lock with a condition to wait on. Not taken recursively by a waiter:
// SleepConditionVariableCS gives the section up once.
class Monitor {
  public:
    Monitor() {
        InitializeCriticalSection(&section_);
        InitializeConditionVariable(&changed_);
    }
    ~Monitor() { DeleteCriticalSection(&section_); }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Enter() {
        EnterCriticalSection(&section_);
        NoteLockTaken(LockRank::Life);
    }
    void Leave() {
        NoteLockGiven(LockRank::Life);
        LeaveCriticalSection(&section_);
    }
    // The caller holds the monitor; false once the time is up.
    bool Wait(DWORD milliseconds = INFINITE) {
        return SleepConditionVariableCS(&changed_, &section_, milliseconds) != FALSE;
    }
    void WakeAll() { WakeAllConditionVariable(&changed_); }

  private:
    CRITICAL_SECTION section_;
    CONDITION_VARIABLE changed_;
};

using MonitorHold = Hold<Monitor>;

}  // namespace kx
