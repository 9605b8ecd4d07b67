#pragma once

#include <windows.h>

namespace kx {

// The failure of a Win32 call as an HRESULT; E_FAIL when the call left no error code.
HRESULT HResultFromLastError();

// One synchronous IOCTL_PROXY_CALL. A failed device call is a failure: the reply is then not
// to be read. A short reply keeps the zero fill of the buffer beyond what the driver wrote.
HRESULT Exchange(HANDLE device, const void* request, DWORD requestBytes, void* reply,
                 DWORD replyBytes);

}  // namespace kx
