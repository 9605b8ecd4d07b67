#include "transport/driver_device.h"

#include "transport/connection.h"

namespace kx {

BOOL OpenDriverDevice(HANDLE* handle) {
    *handle = CreateFileA(kNtDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (*handle != INVALID_HANDLE_VALUE) return TRUE;
    // The legacy virtual device driver is opened with no access and no disposition.
    *handle = CreateFileA(kLegacyDevicePath, 0, 0, nullptr, 0, 0, nullptr);
    if (*handle != INVALID_HANDLE_VALUE) return TRUE;
    NoteDeviceFailure(ERROR_SUCCESS);  // no driver at either path: whatever comes is a new one
    return FALSE;
}

BOOL CloseDriverDevice(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return FALSE;
    CloseHandle(handle);
    return TRUE;
}

}  // namespace kx
