// A recursive lock in static storage, built at its first use and ended by the module's static
// teardown: a C++ static would be destroyed before the detach of a process that exits, which
// still needs it then; and a lock that needs no allocation cannot fail the load.
#pragma once

#include <atomic>
#include <new>

#include "proxy/recursive_lock.h"

namespace kx {

class StaticLock {
  public:
    constexpr StaticLock() = default;
    StaticLock(const StaticLock&) = delete;
    StaticLock& operator=(const StaticLock&) = delete;

    // Once built, a plain load, which leaves the state's cache line shared among its readers.
    RecursiveLock& Get() {
        while (state_.load(std::memory_order_acquire) != kBuilt) {
            LONG absent = kAbsent;
            if (state_.compare_exchange_strong(absent, kBeingBuilt, std::memory_order_acquire)) {
                new (storage_) RecursiveLock;
                state_.store(kBuilt, std::memory_order_release);
            } else {
                Sleep(0);  // another thread is building it: a matter of instructions
            }
        }
        return *Built();
    }

    // A use after this waits until the lock is gone, then builds it again.
    void End() {
        LONG built = kBuilt;
        if (state_.compare_exchange_strong(built, kBeingBuilt, std::memory_order_acquire)) {
            Built()->~RecursiveLock();
            state_.store(kAbsent, std::memory_order_release);
        }
    }

  private:
    enum : LONG { kAbsent, kBeingBuilt, kBuilt };

    RecursiveLock* Built() { return std::launder(reinterpret_cast<RecursiveLock*>(storage_)); }

    alignas(RecursiveLock) unsigned char storage_[sizeof(RecursiveLock)] = {};
    std::atomic<LONG> state_{kAbsent};
};

}  // namespace kx
