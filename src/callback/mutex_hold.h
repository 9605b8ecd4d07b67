#pragma once

#include <windows.h>

namespace kx {

// Owns a Win32 mutex for a scope. The owner may take it again, as a callback run under the
// hold may do. An abandoned mutex is owned all the same.
class MutexHold {
  public:
    explicit MutexHold(HANDLE mutex) : mutex_(mutex) { WaitForSingleObject(mutex_, INFINITE); }
    ~MutexHold() { ReleaseMutex(mutex_); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

  private:
    HANDLE mutex_;
};

}  // namespace kx
