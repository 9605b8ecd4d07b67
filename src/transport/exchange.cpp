#include "transport/exchange.h"

#include "transport/connection.h"

namespace kx {

HRESULT HResultFromLastError() {
    DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) would be S_OK, a success.
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

HRESULT DeviceCallFailure() {
    NoteDeviceFailure(GetLastError());
    return HResultFromLastError();
}

}  // namespace kx
