/*
 * Turns the last Win32 error into a failure HRESULT.
 */
#include "transport/exchange.h"

namespace kx {

HRESULT HResultFromLastError() {
    DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) would be S_OK, a success.
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace kx
