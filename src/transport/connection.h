// Which instance of the driver a device handle reaches. A driver that goes away and comes back
// is a new instance, which may hand out the old one's ids for other objects: a proxy belongs to
// the instance its id came from, and is handed out again only for ids of that same instance.
#pragma once

#include <windows.h>

namespace kx {

// Never 0 for an open handle; 0 for INVALID_HANDLE_VALUE. Equal values: the same instance.
DWORD ConnectionOf(HANDLE device);

// A device call failed with this error, or no device opened (ERROR_SUCCESS): where the platform
// cannot tell instances apart by their handles, a failure that may mean the driver went away
// ends the current instance, so that no handle opened from now on counts as one of its.
void NoteDeviceFailure(DWORD error);

}  // namespace kx
