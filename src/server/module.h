// The module's own state and entry points, shared by DllMain, the class entry points and
// registration.
#pragma once

#include <kestrix/kestrix.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace kx {

// The handle the loader gave DllMain; null before the attach.
HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// The module's own counted reference to the callback manager, taken at attach, given back at
// detach; null when the driver could not give one.
extern ICallbackManager* ModuleCallbackManager;

// The LockServer count.
LONG ModuleLockCount();

}  // namespace kx
