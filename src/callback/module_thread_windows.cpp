// The worker on Windows: it holds a reference on the module from before it starts until it
// leaves through FreeLibraryAndExitThread, so a FreeLibrary never unmaps code it runs and no
// detach needs to wait for it.
#ifdef _WIN32
#include "callback/worker_thread.h"

namespace kx {
namespace {

volatile LONG detaching = 0;

// Any address inside the module names it.
HMODULE ThisModule(DWORD flags) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

bool WorkerWaitsAllowed() {
    return InterlockedCompareExchange(&detaching, 0, 0) == 0;
}

void BeginModuleDetach() {
    InterlockedExchange(&detaching, 1);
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

DWORD LeaveModuleThread(DWORD code) {
    FreeLibraryAndExitThread(ThisModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT), code);
}

}  // namespace kx
#endif
