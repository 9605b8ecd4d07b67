// The callback manager's worker thread: its handle owned, and what the platform's loader asks
// of a thread that runs module code.
#pragma once

#include <windows.h>

namespace kx {

// Starts proc(parameter) with the given stack size; null on failure, with the thread error
// set. On Windows the thread holds the module from before it starts.
HANDLE StartModuleThread(SIZE_T stackBytes, LPTHREAD_START_ROUTINE proc, LPVOID parameter,
                         DWORD* id);
// A reference on the module for a worker whose manager stops, so that an unload from one of
// its callbacks, or after a Stop that stopped waiting for it, leaves its code mapped until it
// has left. Null where the worker already holds one from its start (Windows) or where none can
// be taken (the module's own unload is under way).
HMODULE HoldModuleForWorker();
// The last step of the worker's procedure: it gives the module back as it ends the thread
// (FreeLibraryAndExitThread), so that an unload waits for no module code. Without a reference
// to give back (POSIX, held is null) it returns code.
DWORD LeaveModuleThread(DWORD code, HMODULE held);

// The module's detach has begun, for the process's end or an unload. On Windows it runs under
// the loader's lock, where no thread can end, so from here on nothing waits for a worker: one
// that still exists is past the module's code, since it holds the module loaded while it runs.
// At a process's end nothing waits on any platform: a worker may wait for a lock the exiting
// thread holds, and the process ends it anyway.
void BeginModuleDetach(bool processEnding);
bool WorkerWaitsAllowed();

// Counts the forks this process came from: a worker made before the last one does not exist
// here.
unsigned ForkGeneration();

// The worker's handle and id, the process it runs in, and the module reference it holds, if
// any. Closed by the worker as it leaves, or forgotten in a fork child.
class WorkerThread {
  public:
    WorkerThread() = default;
    ~WorkerThread() { Close(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Adopt(HANDLE handle, DWORD id) {
        handle_ = handle;
        id_ = id;
        generation_ = ForkGeneration();
    }
    HANDLE handle() const { return handle_; }
    DWORD id() const { return id_; }
    bool exists() const { return handle_ != nullptr; }
    bool IsCurrent() const { return handle_ && id_ == GetCurrentThreadId(); }
    bool FromAnotherProcess() const { return handle_ && generation_ != ForkGeneration(); }

    void HoldModule() {
        if (!module_) module_ = HoldModuleForWorker();
    }
    HMODULE TakeModule() {
        HMODULE module = module_;
        module_ = nullptr;
        return module;
    }
    // Ends the thread's device call in flight, if its device can cancel.
    void CancelCall() const {
        if (handle_) CancelSynchronousIo(handle_);
    }
    void Close();
    // The handle, for the caller to wait on and close: the worker has reported its end.
    HANDLE Detach() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        id_ = 0;
        return handle;
    }
    // A fork child's copy: no thread stands behind it, and its module reference is the copy
    // of one no thread will give back.
    void Forget();

  private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
    unsigned generation_ = 0;
    HMODULE module_ = nullptr;
};

}  // namespace kx
