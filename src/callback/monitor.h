#pragma once

#include <windows.h>

namespace kx {

// A lock with a condition to wait on. Not taken recursively by a waiter: SleepConditionVariableCS
// gives the section up once.
class Monitor {
  public:
    Monitor() {
        InitializeCriticalSection(&section_);
        InitializeConditionVariable(&changed_);
    }
    ~Monitor() { DeleteCriticalSection(&section_); }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }
    void Wait() { SleepConditionVariableCS(&changed_, &section_, INFINITE); }
    void WakeAll() { WakeAllConditionVariable(&changed_); }

  private:
    CRITICAL_SECTION section_;
    CONDITION_VARIABLE changed_;
};

// Holds a monitor for a scope; Unlocked gives it up for a nested scope.
class MonitorHold {
  public:
    explicit MonitorHold(Monitor& monitor) : monitor_(monitor) { monitor_.Enter(); }
    ~MonitorHold() { monitor_.Leave(); }
    MonitorHold(const MonitorHold&) = delete;
    MonitorHold& operator=(const MonitorHold&) = delete;

    void Wait() { monitor_.Wait(); }

    template <class Work>
    auto Unlocked(Work work) {
        struct Retake {
            Monitor& monitor;
            ~Retake() { monitor.Enter(); }
        } retake{monitor_};
        monitor_.Leave();
        return work();
    }

  private:
    Monitor& monitor_;
};

}  // namespace kx
