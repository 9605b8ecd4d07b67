// Fetches the driver holds, ended from user mode: CancelIoEx from another thread fails one with
// ERROR_OPERATION_ABORTED; another is left held when the process exits, and the driver must let
// it go (scripts/wine-check then finds no fetch held). Closing the handle of a held fetch is not
// tried: Wine sends no IRP_MJ_CLEANUP while an IRP of that file is pending.
#include <stdio.h>
#include <string.h>

#include <kestrix/protocol.h>

#include "client_commands.h"
#include "driver_snapshot.h"

namespace kxwine {
namespace {

const DWORD kCapacity = 64;

struct Fetch {
    HANDLE handle;
    DWORD manager;
    BOOL ok;
    DWORD error;
};

DWORD WINAPI HoldFetch(void* argument) {
    Fetch* f = static_cast<Fetch*>(argument);
    BYTE request[20 + kCapacity] = {};
    BYTE reply[12 + kCapacity] = {};
    WriteU32(request, KxWireCallbackManager);
    WriteU32(request + 4, 3);  // fetch
    WriteU32(request + 8, f->manager);
    WriteU32(request + 16, kCapacity);
    DWORD returned = 0;
    f->ok = DeviceIoControl(f->handle, IOCTL_PROXY_CALL, request, sizeof request, reply,
                            sizeof reply, &returned, nullptr);
    f->error = f->ok ? 0 : GetLastError();
    return 0;
}

bool ManagerCall(HANDLE h, DWORD manager, DWORD method) {
    BYTE request[12] = {}, reply[8] = {};
    WriteU32(request, KxWireCallbackManager);
    WriteU32(request + 4, method);
    WriteU32(request + 8, manager);
    DWORD returned = 0;
    return DeviceIoControl(h, IOCTL_PROXY_CALL, request, sizeof request, reply, sizeof reply,
                           &returned, nullptr);
}

// Waits, bounded, until the driver holds `count` fetches.
bool HeldFetches(DWORD count) {
    DriverSnapshot s;
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (ReadDriverSnapshot(&s) && s.counters[DriverSnapshot::kHeld] == count) return true;
        Sleep(10);
    }
    return false;
}

HANDLE StartFetch(Fetch* f) {
    f->handle = CreateFileA(kDriverPaths[0], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    return CreateThread(nullptr, 0, HoldFetch, f, 0, nullptr);
}

}  // namespace

int RunHeldFetches() {
    DriverSnapshot s;
    if (!ReadDriverSnapshot(&s)) return 2;
    DWORD manager = s.managerId;
    HANDLE control = CreateFileA(kDriverPaths[0], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (!ManagerCall(control, manager, 5)) return 2;  // start: fetches are held, not failed

    Fetch cancelled = {nullptr, manager, TRUE, 0};
    HANDLE thread = StartFetch(&cancelled);
    if (!HeldFetches(1)) {
        printf("FAIL the first fetch was not held\n");
        return 1;
    }
    CancelIoEx(cancelled.handle, nullptr);
    if (WaitForSingleObject(thread, 10000) != WAIT_OBJECT_0) {
        printf("FAIL CancelIoEx did not end the held fetch\n");
        return 1;
    }
    printf("CancelIoEx: %s, error %lu\n", cancelled.ok ? "succeeded" : "failed", cancelled.error);
    if (cancelled.ok || cancelled.error != ERROR_OPERATION_ABORTED || !HeldFetches(0)) return 1;

    Fetch left = {nullptr, manager, TRUE, 0};
    StartFetch(&left);
    if (!HeldFetches(1)) {
        printf("FAIL the second fetch was not held\n");
        return 1;
    }
    printf("exiting with a fetch held\n");
    fflush(stdout);
    ExitProcess(0);
}

}  // namespace kxwine
