// Recursive locks in static storage, built at their first use and ended by the module's static
// teardown: a C++ static would be destroyed before the detach of a process that exits, which
// still needs them then; and a lock that needs no allocation cannot fail the load.
#pragma once

#include <atomic>
#include <new>

#include "proxy/recursive_lock.h"

namespace kx {

// Room for one lock, which a StaticLockState builds and ends.
class LockStorage {
  public:
    constexpr LockStorage() = default;
    LockStorage(const LockStorage&) = delete;
    LockStorage& operator=(const LockStorage&) = delete;

    RecursiveLock& lock() { return *std::launder(reinterpret_cast<RecursiveLock*>(bytes_)); }
    void Build() { new (bytes_) RecursiveLock; }
    void End() { lock().~RecursiveLock(); }

  private:
    alignas(RecursiveLock) unsigned char bytes_[sizeof(RecursiveLock)] = {};
};

// Whether some locks are built. Once they are, checking is a plain load of a line that nothing
// writes, so it stays in every reader's cache.
class StaticLockState {
  public:
    constexpr StaticLockState() = default;

    template <class BuildLocks>
    void EnsureBuilt(BuildLocks build) {
        while (state_.load(std::memory_order_acquire) != kBuilt) {
            LONG absent = kAbsent;
            if (state_.compare_exchange_strong(absent, kBeingBuilt, std::memory_order_acquire)) {
                build();
                state_.store(kBuilt, std::memory_order_release);
            } else {
                Sleep(0);  // another thread is building them: a matter of instructions
            }
        }
    }

    // A use after this waits until the locks are gone, then builds them again.
    template <class EndLocks>
    void End(EndLocks end) {
        LONG built = kBuilt;
        if (state_.compare_exchange_strong(built, kBeingBuilt, std::memory_order_acquire)) {
            end();
            state_.store(kAbsent, std::memory_order_release);
        }
    }

  private:
    enum : LONG { kAbsent, kBeingBuilt, kBuilt };
    std::atomic<LONG> state_{kAbsent};
};

// One lock with its own state.
class StaticLock {
  public:
    constexpr StaticLock() = default;

    RecursiveLock& Get() {
        state_.EnsureBuilt([this] { storage_.Build(); });
        return storage_.lock();
    }
    void End() {
        state_.End([this] { storage_.End(); });
    }

  private:
    StaticLockState state_;
    LockStorage storage_;
};

}  // namespace kx
