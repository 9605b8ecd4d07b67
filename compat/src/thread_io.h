// The device call a thread has in flight, so that CancelSynchronousIo on another thread can
// reach the device that holds it. Only threads that CreateThread made have one: only they
// have a handle to name them by.
#pragma once

#include <kxdevice.h>

#include <mutex>

namespace kxcompat {

class ThreadIo {
  public:
    // The call on (device, handle) of a device whose host can cancel; cancel may be null.
    void Begin(KxCancelProc cancel, void* device, void* handle);
    void End();
    // FALSE with ERROR_NOT_FOUND when no cancellable call is in flight.
    BOOL Cancel(DWORD threadId);

  private:
    std::mutex lock_;
    KxCancelProc cancel_ = nullptr;
    void* device_ = nullptr;
    void* handle_ = nullptr;
};

// The calling thread's, or null on a thread the layer did not create.
ThreadIo* CurrentThreadIo();

}  // namespace kxcompat
