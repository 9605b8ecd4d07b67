// The substitute driver on request: a host that sets KESTRIX_DRIVER=substitute gets the driver
// library installed beside this one attached at the device path, the first time an open finds
// nothing there.
#pragma once

namespace kxcompat {

// Loads and starts the driver library once per process, when the environment asks for it;
// returns whether a driver was attached by this or an earlier call.
bool AttachSubstituteDriver();

}  // namespace kxcompat
