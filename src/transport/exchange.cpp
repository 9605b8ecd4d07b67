#include "transport/exchange.h"

#include "transport/driver_device.h"

namespace kx {

HRESULT HResultFromLastError() {
    DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

HRESULT Exchange(HANDLE device, const void* request, DWORD requestBytes, void* reply,
                 DWORD replyBytes) {
    DWORD returned = 0;
    if (DeviceIoControl(device, IOCTL_PROXY_CALL, const_cast<void*>(request), requestBytes, reply,
                        replyBytes, &returned, nullptr)) {
        return S_OK;
    }
    return HResultFromLastError();
}

}  // namespace kx
