#pragma once

#include <windows.h>

#include "callback/lock_order.h"
#include "proxy/lock_hold.h"

namespace kx {

// An unnamed Win32 mutex, not initially owned, for the life of its owner; null when it could
// not be created.
class OwnedMutex {
  public:
    OwnedMutex() : handle_(CreateMutexA(nullptr, FALSE, nullptr)) {}
    ~OwnedMutex() {
        if (handle_) CloseHandle(handle_);
    }
    OwnedMutex(const OwnedMutex&) = delete;
    OwnedMutex& operator=(const OwnedMutex&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    HANDLE handle_;
};

// The registration table's Win32 mutex as a lock. The owner may take it again, as a callback
// run under the hold may do. An abandoned mutex is owned all the same.
struct TableMutex {
    HANDLE mutex;
    void Enter() {
        WaitForSingleObject(mutex, INFINITE);
        NoteLockTaken(LockRank::Table);
    }
    void Leave() {
        NoteLockGiven(LockRank::Table);
        ReleaseMutex(mutex);
    }
};

// Owns the table mutex for a scope.
class MutexHold {
  public:
    explicit MutexHold(HANDLE mutex) : lock_{mutex}, hold_(lock_) {}
    explicit MutexHold(const OwnedMutex& mutex) : MutexHold(mutex.get()) {}

  private:
    TableMutex lock_;
    Hold<TableMutex> hold_;
};

}  // namespace kx
