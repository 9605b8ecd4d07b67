// Kernel objects a thread can wait on: mutexes and threads. Each kind says when it is signalled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "handle_call.h"

namespace kxcompat {

class Waitable : public KernelObject {
  public:
    using KernelObject::KernelObject;
    // WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT.
    virtual DWORD Wait(DWORD milliseconds) = 0;
};

// The kinds WaitForSingleObject accepts; each is a Waitable.
constexpr ObjectKind kWaitableKinds[] = {ObjectKind::Mutex, ObjectKind::Thread};

// Waits until done() holds or the time is up (never, for INFINITE); false on time-out.
template <class Predicate>
bool WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& hold,
               DWORD milliseconds, Predicate done) {
    if (milliseconds == INFINITE) {
        changed.wait(hold, done);
        return true;
    }
    return changed.wait_for(hold, std::chrono::milliseconds(milliseconds), done);
}

// A thread that ends gives up the mutexes it still owns; their next owner sees WAIT_ABANDONED.
// Runs before the thread counts as ended, as on Windows.
void AbandonMutexesOfThisThread();

// Waits on the mutex this thread gave up last, when handle still names it; false otherwise.
bool WaitForRememberedMutex(HANDLE handle, DWORD milliseconds, DWORD* result);

}  // namespace kxcompat
