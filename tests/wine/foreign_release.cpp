// A program of its own on the legacy path, with no proxy of the server: it releases and adds
// references to every live id of the driver (it learns them from the diagnostics, easier still
// than guessing them in sequence) and unregisters registration ids it never made. The driver
// must refuse each, and every id must keep its count, whoever holds it.
#include <stdio.h>

#include <kestrix/protocol.h>

#include "client_commands.h"
#include "driver_snapshot.h"

namespace kxwine {
namespace {

const DWORD kGuessedRegistrations = 64;

// The hr of a remote IUnknown call, which answers {count, hr}.
HRESULT ChangeReference(HANDLE h, const LiveId& x, DWORD method) {
    BYTE request[16] = {}, reply[8] = {};
    WriteU32(request, KxWireRemoteUnknown);
    WriteU32(request + 4, method);
    WriteU32(request + 8, x.id);
    WriteU32(request + 12, x.interfaceType);
    DWORD returned = 0;
    if (!DeviceIoControl(h, IOCTL_PROXY_CALL, request, sizeof request, reply, sizeof reply,
                         &returned, nullptr)) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    return ReadU32(reply) == 0 ? HRESULT(ReadU32(reply + 4)) : S_OK;
}

HRESULT Unregister(HANDLE h, DWORD manager, DWORD registration) {
    BYTE request[16] = {}, reply[8] = {};
    WriteU32(request, KxWireCallbackManager);
    WriteU32(request + 4, 1);
    WriteU32(request + 8, manager);
    WriteU32(request + 12, registration);
    DWORD returned = 0;
    if (!DeviceIoControl(h, IOCTL_PROXY_CALL, request, sizeof request, reply, sizeof reply,
                         &returned, nullptr)) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    return HRESULT(ReadU32(reply));
}

}  // namespace

int RunForeignRelease() {
    DriverSnapshot before, after;
    if (!ReadDriverSnapshot(&before, kDriverPaths[1])) {
        printf("FAIL the driver does not answer on %s\n", kDriverPaths[1]);
        return 1;
    }
    HANDLE h = CreateFileA(kDriverPaths[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    int accepted = 0;
    for (const LiveId& x : before.ids) {
        for (DWORD method : {2u, 1u}) {  // Release, AddRef
            HRESULT hr = ChangeReference(h, x, method);
            if (SUCCEEDED(hr)) {
                printf("FAIL method %lu on id %08lX was accepted\n", method, x.id);
                ++accepted;
            }
        }
    }
    for (DWORD r = 1; r <= kGuessedRegistrations; ++r) {
        if (SUCCEEDED(Unregister(h, before.managerId, r))) {
            printf("FAIL the unregistration of registration %lu was accepted\n", r);
            ++accepted;
        }
    }
    CloseHandle(h);
    if (!ReadDriverSnapshot(&after, kDriverPaths[1])) return 1;
    int changed = CompareLiveIds(before, after);
    bool registrations = after.counters[DriverSnapshot::kRegistrations] ==
                         before.counters[DriverSnapshot::kRegistrations];
    if (!registrations)
        printf("FAIL registrations went from %lu to %lu\n",
               before.counters[DriverSnapshot::kRegistrations],
               after.counters[DriverSnapshot::kRegistrations]);
    printf(
        "foreign: %u ids released and referenced, %lu unregistrations: %d accepted, %d ids "
        "changed, %lu registrations kept\n",
        unsigned(before.ids.size()), kGuessedRegistrations, accepted, changed,
        after.counters[DriverSnapshot::kRegistrations]);
    return accepted || changed || !registrations ? 1 : 0;
}

}  // namespace kxwine
