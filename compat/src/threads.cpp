// Threads over pthreads. The handle and the running thread each hold a reference to the thread
// object, so either may go first.
#include "errors.h"
#include "thread_io.h"
#include "waitable.h"

#include <kxtesthooks.h>
#include <kxthread.h>

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <setjmp.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace kxcompat {
namespace {

// Windows takes a requested stack size as the initial commit and reserves at least the
// executable's default, normally 1 MiB; so a thread asked for 4 KiB can still call code that
// needs far more (the callback manager's worker runs client callbacks). Same floor here;
// larger requests are honoured as they stand.
constexpr SIZE_T kStackFloor = 1 << 20;

// Trivially destructible, so it costs the thread's end nothing (see the owned mutexes).
thread_local ThreadIo* currentThreadIo = nullptr;

class ThreadObject;
thread_local ThreadObject* currentThread = nullptr;

std::atomic<bool> processExiting{false};

KxThreadHook threadHook = nullptr;

KxThreadWatch threadWatch = nullptr;

void TellThreadWatch(DWORD threadId, BOOL ending) {
    KxThreadWatch watch = __atomic_load_n(&threadWatch, __ATOMIC_SEQ_CST);
    if (watch) watch(threadId, ending);
}

bool ThreadRefused(SIZE_T stackSize) {
    KxThreadHook hook = __atomic_load_n(&threadHook, __ATOMIC_SEQ_CST);
    return hook && !hook(stackSize);
}

SIZE_T StackBytes(SIZE_T requested) {
    const SIZE_T page = SIZE_T(sysconf(_SC_PAGESIZE));
    SIZE_T bytes = std::max({requested, kStackFloor, SIZE_T(PTHREAD_STACK_MIN)});
    if (bytes % page) bytes += page - bytes % page;
    return bytes;
}

class ThreadObject final : public Waitable {
  public:
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter)
        : Waitable(ObjectKind::Thread), start_(start), parameter_(parameter) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> hold(lock_);
        return WaitUntil(changed_, hold, milliseconds, [&] { return !running_; }) ? WAIT_OBJECT_0
                                                                                  : WAIT_TIMEOUT;
    }

    DWORD ExitCode() {
        std::lock_guard<std::mutex> hold(lock_);
        return running_ ? STILL_ACTIVE : exitCode_;
    }

    // The id is the new thread's own, so the creator waits until the thread has published it.
    DWORD AwaitId() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return id_ != 0; });
        return id_;
    }

    BOOL CancelIo() { return io_.Cancel(AwaitId()); }

    static void* Run(void* object) {
        auto* self = static_cast<ThreadObject*>(object);
        KxInstallSignalStack();  // so that a stack overflow in start_ is still reported
        currentThreadIo = &self->io_;
        currentThread = self;
        const DWORD id = GetCurrentThreadId();
        TellThreadWatch(id, FALSE);
        self->Publish([&] { self->id_ = id; });
        // FreeLibraryAndExitThread comes back here, past the frames of the code it frees.
        if (setjmp(self->leave_) == 0) self->leavingCode_ = self->start_(self->parameter_);
        const DWORD code = self->leavingCode_;
        const HMODULE freed = self->freed_;
        currentThreadIo = nullptr;
        currentThread = nullptr;
        AbandonMutexesOfThisThread();
        TellThreadWatch(id, TRUE);
        self->Publish([&] {
            self->exitCode_ = code;
            self->running_ = false;
        });
        self->Drop();  // the running thread's reference
        // The last step: the module may unload the code that started this thread.
        if (freed) FreeLibrary(freed);
        return nullptr;
    }

    [[noreturn]] void Leave(HMODULE module, DWORD code) {
        freed_ = module;
        leavingCode_ = code;
        longjmp(leave_, 1);
    }

  private:
    template <class Change>
    void Publish(Change change) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            change();
        }
        changed_.notify_all();
    }

    const LPTHREAD_START_ROUTINE start_;
    const LPVOID parameter_;
    std::mutex lock_;
    std::condition_variable changed_;
    DWORD id_ = 0;
    bool running_ = true;
    DWORD exitCode_ = STILL_ACTIVE;
    ThreadIo io_;
    // Only the running thread touches these.
    jmp_buf leave_;
    DWORD leavingCode_ = 0;
    HMODULE freed_ = nullptr;
};

}  // namespace

void ThreadIo::Begin(KxCancelProc cancel, void* device, void* handle) {
    std::lock_guard<std::mutex> hold(lock_);
    cancel_ = cancel;
    device_ = device;
    handle_ = handle;
}

void ThreadIo::End() {
    std::lock_guard<std::mutex> hold(lock_);
    cancel_ = nullptr;
}

// Under the lock, so the call cannot end, and its handle close, while the host cancels it.
BOOL ThreadIo::Cancel(DWORD threadId) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!cancel_) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    cancel_(device_, handle_, threadId);
    return TRUE;
}

ThreadIo* CurrentThreadIo() {
    return currentThreadIo;
}
}  // namespace kxcompat

using namespace kxcompat;

extern "C" {

void KxSetThreadHook(KxThreadHook hook) {
    __atomic_store_n(&threadHook, hook, __ATOMIC_SEQ_CST);
}

void KxSetThreadWatch(KxThreadWatch watch) {
    __atomic_store_n(&threadWatch, watch, __ATOMIC_SEQ_CST);
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES /*security*/, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD threadId) {
    if (!start || flags != 0) {
        SetLastError(flags != 0 ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* thread =
        ThreadRefused(stackSize) ? nullptr : new (std::nothrow) ThreadObject(start, parameter);
    if (!thread) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The handle first: a thread must never run without one its creator can wait on.
    thread->Retain();  // for the running thread, should it start
    HANDLE handle = InsertHandle(thread);
    if (handle == INVALID_HANDLE_VALUE) {
        thread->Drop();
        return nullptr;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int error = pthread_attr_setstacksize(&attributes, StackBytes(stackSize));
    pthread_t id;
    if (error == 0) error = pthread_create(&id, &attributes, &ThreadObject::Run, thread);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        thread->Drop();
        CloseHandle(handle);
        SetLastError(Win32ErrorFromErrno(error));
        return nullptr;
    }
    DWORD ownId = thread->AwaitId();
    if (threadId) *threadId = ownId;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD code) {
    if (ThreadObject* thread = currentThread) thread->Leave(module, code);
    FreeLibrary(module);  // a thread of the host's own: no frame of the module is left to run
    pthread_exit(nullptr);
}

// Registered once a module asks, after the process's start: exit runs it before the loader
// runs the destructors of the objects loaded so far.
void KxWatchProcessExit(void) {
    static std::once_flag once;
    std::call_once(once, [] { atexit([] { processExiting.store(true); }); });
}

BOOL KxProcessExiting(void) {
    return processExiting.load();
}

BOOL WINAPI CancelSynchronousIo(HANDLE handle) {
    ObjectRef<ThreadObject> thread(handle, ObjectKind::Thread);
    return thread ? thread->CancelIo() : FALSE;
}

BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    ObjectRef<ThreadObject> thread(handle, ObjectKind::Thread);
    if (!thread) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = thread->ExitCode();
    return TRUE;
}

}  // extern "C"
