#include <kxdevice.h>

#include "transport/connection.h"

namespace kx {

// The Win32 layer knows the attachment each device handle was opened on.
DWORD ConnectionOf(HANDLE device) {
    if (device == INVALID_HANDLE_VALUE) return 0;
    return KxDeviceInstanceOf(device);
}

void NoteDeviceFailure(DWORD) {}

}  // namespace kx
