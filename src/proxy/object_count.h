// The module's count of live objects that may be in clients' hands: proxies of driver objects
// and class factories. DllCanUnloadNow answers from it.
#pragma once

#include <windows.h>

namespace kx {

void ServerObjectCreated();
void ServerObjectDestroyed();
LONG ServerObjectCount();

// A proxy whose count reached 0 is being destroyed from then until its memory is gone; its
// destruction may still let go of other proxies (a sink proxy's callback manager), which the
// unload sweep must then leave to it.
void DestructionBegun();
void DestructionEnded();
LONG DestructionsInFlight();

// Waits until no destruction is under way, giving up after about timeoutMs; true when none is.
bool AwaitDestructions(DWORD timeoutMs);

}  // namespace kx
