// The callback manager's worker thread: its handle owned, and what the platform's loader asks
// of a thread that runs module code.
#pragma once

#include <windows.h>

namespace kx {

// Starts proc(parameter) with the given stack size on a thread that keeps the module loaded
// while it runs (Windows); null on failure, with the thread error set.
HANDLE StartModuleThread(SIZE_T stackBytes, LPTHREAD_START_ROUTINE proc, LPVOID parameter,
                         DWORD* id);
// The last step of such a thread's procedure: on Windows it gives the module back and ends the
// thread (FreeLibraryAndExitThread), so an unload waits for no module code; elsewhere it
// returns code.
DWORD LeaveModuleThread(DWORD code);

// The module's detach has begun. On Windows it runs under the loader's lock, where no thread
// can end, so from here on nothing waits for a worker: one that still exists is past the
// module's code, since it holds the module loaded while it runs. Elsewhere nothing changes:
// a thread's end needs no loader lock there.
void BeginModuleDetach();
bool WorkerWaitsAllowed();

// The worker's handle and id. Closed by the owner; waited for only where waiting is allowed.
class WorkerThread {
  public:
    WorkerThread() = default;
    ~WorkerThread() { Close(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Adopt(HANDLE handle, DWORD id) {
        handle_ = handle;
        id_ = id;
    }
    HANDLE handle() const { return handle_; }
    DWORD id() const { return id_; }
    bool IsCurrent() const { return handle_ && id_ == GetCurrentThreadId(); }

    // Waits for the thread's end, where waiting is allowed; with cancel, its device call is
    // cancelled every retry period until then.
    void Await(bool cancel) const;
    void Close();

  private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
};

}  // namespace kx
