#pragma once

#include <windows.h>

#include "transport/driver_device.h"

namespace kx {

// The failure of a Win32 call as an HRESULT; E_FAIL when the call left no error code.
HRESULT HResultFromLastError();

// A failed device call: noted as one that may mean the driver went away, then as above.
HRESULT DeviceCallFailure();

// One synchronous IOCTL_PROXY_CALL; *written is how many reply bytes the driver wrote. A
// failed device call is a failure: the reply is then not to be read. Inline: it is on every
// call's path, and a hand-written client makes no call of its own around it.
inline HRESULT Exchange(HANDLE device, const void* request, DWORD requestBytes, void* reply,
                        DWORD replyBytes, DWORD* written) {
    *written = 0;
    if (!DeviceIoControl(device, IOCTL_PROXY_CALL, const_cast<void*>(request), requestBytes, reply,
                         replyBytes, written, nullptr)) {
        return DeviceCallFailure();
    }
    return S_OK;
}

}  // namespace kx
