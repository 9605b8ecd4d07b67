// The worker on Windows: it holds a reference on the module from before it starts until it
// leaves through FreeLibraryAndExitThread, so a FreeLibrary never unmaps code it runs and no
// detach needs to wait for it.
#include <atomic>

#include "callback/worker_thread.h"

namespace kx {
namespace {

std::atomic<bool> detaching{false};

// Any address inside the module names it.
HMODULE ThisModule(DWORD flags) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

bool WorkerWaitsAllowed() {
    return !detaching.load();
}

void BeginModuleDetach(bool) {
    detaching.store(true);
}

unsigned ForkGeneration() {
    return 0;
}

HANDLE StartModuleThread(SIZE_T stackBytes, LPTHREAD_START_ROUTINE proc, LPVOID parameter,
                         DWORD* id) {
    HMODULE pinned = ThisModule(0);
    if (!pinned) return nullptr;
    HANDLE thread = CreateThread(nullptr, stackBytes, proc, parameter, 0, id);
    if (!thread) {
        DWORD error = GetLastError();
        FreeLibrary(pinned);
        SetLastError(error);
    }
    return thread;
}

HMODULE HoldModuleForWorker() {
    return nullptr;
}

DWORD LeaveModuleThread(DWORD code, HMODULE) {
    FreeLibraryAndExitThread(ThisModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT), code);
}

}  // namespace kx
