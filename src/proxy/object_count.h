// The module's count of live objects that may be in clients' hands: proxies of driver objects
// and class factories. DllCanUnloadNow answers from it.
#pragma once

#include <windows.h>

namespace kx {

void ServerObjectCreated();
void ServerObjectDestroyed();
LONG ServerObjectCount();

}  // namespace kx
