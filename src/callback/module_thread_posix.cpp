// The worker on POSIX hosts: dlclose may wait for it, since a thread's end needs no loader lock
// there (the Win32 layer keeps no per-thread state whose release would).
#ifndef _WIN32
#include "callback/worker_thread.h"

namespace kx {

bool WorkerWaitsAllowed() {
    return true;
}

void BeginModuleDetach() {}

HANDLE StartModuleThread(SIZE_T stackBytes, LPTHREAD_START_ROUTINE proc, LPVOID parameter,
                         DWORD* id) {
    return CreateThread(nullptr, stackBytes, proc, parameter, 0, id);
}

DWORD LeaveModuleThread(DWORD code) {
    return code;
}

}  // namespace kx
#endif
