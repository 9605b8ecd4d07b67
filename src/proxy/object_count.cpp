#include "proxy/object_count.h"

#include "proxy/proxy_table.h"

namespace kx {
namespace {

ObjectCounts& StripeOf(DWORD objectId) {
    return ShardCounts(ShardIndexOf(objectId));
}

LONG Sum(std::atomic<LONG> ObjectCounts::*count) {
    LONG sum = 0;
    for (DWORD i = 0; i < kProxyShards; ++i) {
        sum += (ShardCounts(i).*count).load(std::memory_order_acquire);
    }
    return sum;
}

}  // namespace

void ServerObjectCreated(DWORD objectId) {
    StripeOf(objectId).live.fetch_add(1, std::memory_order_relaxed);
}
void ServerObjectDestroyed(DWORD objectId) {
    StripeOf(objectId).live.fetch_sub(1, std::memory_order_release);
}
LONG ServerObjectCount() {
    return Sum(&ObjectCounts::live);
}

void DestructionBegun(DWORD objectId) {
    StripeOf(objectId).destructions.fetch_add(1, std::memory_order_acq_rel);
}
void DestructionEnded(DWORD objectId) {
    StripeOf(objectId).destructions.fetch_sub(1, std::memory_order_release);
}
LONG DestructionsInFlight() {
    return Sum(&ObjectCounts::destructions);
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
