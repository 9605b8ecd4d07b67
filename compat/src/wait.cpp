/*
 * Waits on a handle by trying the remembered mutex first, then a lookup under each waitable kind.
 */
#include "waitable.h"

using namespace kxcompat;

extern "C" {

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    DWORD result;
    if (WaitForRememberedMutex(handle, milliseconds, &result)) return result;
    for (ObjectKind kind : kWaitableKinds) {
        ObjectRef<Waitable> object(handle, kind);
        if (object) return object->Wait(milliseconds);
    }
    // Set after the loop, so it replaces any error a failed lookup left.
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

}  // extern "C"
