// The module's count of live objects that may be in clients' hands: proxies of driver objects
// and class factories. DllCanUnloadNow answers from it.
//
// Objects on many threads change the counts at once, so they are kept in stripes by object id
// (0 for an object without one). An object's changes all go to its own stripe, which therefore
// never reads below the objects alive in it: a sum taken stripe by stripe counts at least every
// object alive throughout the sum.
#pragma once

#include <windows.h>

#include <atomic>

namespace kx {

// One stripe's counts. The stripes are kept with the proxy table's shards (proxy_table.h), by
// the same id, whose lines an object's life touches anyway.
struct ObjectCounts {
    std::atomic<LONG> live{0};
    std::atomic<LONG> destructions{0};
};

void ServerObjectCreated(DWORD objectId);
void ServerObjectDestroyed(DWORD objectId);
LONG ServerObjectCount();

// A proxy whose destruction lets go of other proxies (a sink proxy's callback manager) is being
// destroyed from when its count reached 0 until its memory is gone; the unload sweep must leave
// what it holds to it. Other proxies mark nothing: the sweep passes over an entry whose count is
// 0, and such a destruction holds nothing else the sweep could take.
void DestructionBegun(DWORD objectId);
void DestructionEnded(DWORD objectId);
LONG DestructionsInFlight();

// Waits until no destruction is under way, giving up after about timeoutMs; true when none is.
bool AwaitDestructions(DWORD timeoutMs);

}  // namespace kx
