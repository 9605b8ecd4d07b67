// The worker on POSIX hosts. While its manager runs it holds no reference on the module, so a
// dlclose with sinks still registered unloads it: the detach stops the worker and waits for it,
// bounded, since a thread's end needs no loader lock here. From its manager's stop until it has
// left, the worker holds the module (a dlopen reference, given back by the Win32 layer's
// FreeLibraryAndExitThread after the thread's last instruction of module code), so that an
// unload from its own callback, or after a Stop gave up waiting, never unmaps code it runs.
#include <kxthread.h>
#include <pthread.h>

#include <atomic>

#include "callback/worker_thread.h"

namespace kx {
namespace {

std::atomic<bool> detaching{false};
std::atomic<bool> processEnding{false};
std::atomic<unsigned> forks{0};

// In the child of a fork: an atomic add is all a handler there may do.
void CountFork() {
    forks.fetch_add(1, std::memory_order_relaxed);
}

// Registered with the module, and so removed when it unloads.
struct LoadWatch {
    LoadWatch() {
        pthread_atfork(nullptr, nullptr, &CountFork);
        KxWatchProcessExit();
    }
} loadWatch;

}  // namespace

bool WorkerWaitsAllowed() {
    return !processEnding.load();
}

void BeginModuleDetach(bool ending) {
    detaching.store(true);
    if (ending) processEnding.store(true);
}

unsigned ForkGeneration() {
    return forks.load(std::memory_order_relaxed);
}

HANDLE StartModuleThread(SIZE_T stackBytes, LPTHREAD_START_ROUTINE proc, LPVOID parameter,
                         DWORD* id) {
    return CreateThread(nullptr, stackBytes, proc, parameter, 0, id);
}

// No dlopen from inside the module's own unload: the loader has already decided it goes.
HMODULE HoldModuleForWorker() {
    if (detaching.load()) return nullptr;
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCSTR>(&HoldModuleForWorker), &module);
    return module;
}

DWORD LeaveModuleThread(DWORD code, HMODULE held) {
    if (held) FreeLibraryAndExitThread(held, code);
    return code;
}

}  // namespace kx
