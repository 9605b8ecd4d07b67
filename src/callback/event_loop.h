#pragma once

#include <windows.h>

namespace kx {

// The worker's requested stack. The Win32 layer gives every thread at least the room Windows
// reserves for one, so client callbacks fit.
constexpr SIZE_T kWorkerStackBytes = 4096;

// The worker thread: runs the manager's EventLoop through its vtable, then lets go of the
// object; the exit code is the loop's result.
DWORD WINAPI RunEventLoop(LPVOID manager);

// The failures of a device call that say the driver is no longer there: a fetch that meets one
// is not tried again, and a Start that meets one tries a new device handle.
bool IsDriverGone(HRESULT hr);

}  // namespace kx
