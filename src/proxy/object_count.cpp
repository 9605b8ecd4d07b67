#include "proxy/object_count.h"

#include <atomic>

namespace kx {
namespace {
// Each on a cache line of its own: every proxy's life changes both, on any thread.
alignas(64) std::atomic<LONG> liveObjects{0};
alignas(64) std::atomic<LONG> destructions{0};
}  // namespace

void ServerObjectCreated() {
    liveObjects.fetch_add(1, std::memory_order_relaxed);
}
void ServerObjectDestroyed() {
    liveObjects.fetch_sub(1, std::memory_order_release);
}
LONG ServerObjectCount() {
    return liveObjects.load(std::memory_order_acquire);
}

void DestructionBegun() {
    destructions.fetch_add(1, std::memory_order_acq_rel);
}
void DestructionEnded() {
    destructions.fetch_sub(1, std::memory_order_release);
}
LONG DestructionsInFlight() {
    return destructions.load(std::memory_order_acquire);
}

bool AwaitDestructions(DWORD timeoutMs) {
    // A destruction that waits for a sink callback lasts as long as the callback: polled, not
    // signalled, so the final Release pays nothing for a wait that almost never happens.
    for (DWORD slept = 0; DestructionsInFlight() > 0; ++slept) {
        if (slept >= timeoutMs) return false;
        Sleep(1);  // at least a millisecond each
    }
    return true;
}

}  // namespace kx
