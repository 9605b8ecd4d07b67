#include "proxy/object_count.h"

#include <atomic>

namespace kx {
namespace {

constexpr DWORD kStripes = 64;

// Each on a cache line of its own.
struct alignas(64) Stripe {
    std::atomic<LONG> live{0};
    std::atomic<LONG> destructions{0};
};
Stripe stripes[kStripes];

Stripe& StripeOf(DWORD objectId) {
    // The high bits of a Fibonacci product: ids that count up spread.
    static_assert((kStripes & (kStripes - 1)) == 0, "a power of two");
    return stripes[(objectId * 0x9E3779B9u) >> (32 - __builtin_ctz(kStripes))];
}

LONG Sum(std::atomic<LONG> Stripe::*count) {
    LONG sum = 0;
    for (Stripe& stripe : stripes) sum += (stripe.*count).load(std::memory_order_acquire);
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
    return Sum(&Stripe::live);
}

void DestructionBegun(DWORD objectId) {
    StripeOf(objectId).destructions.fetch_add(1, std::memory_order_acq_rel);
}
void DestructionEnded(DWORD objectId) {
    StripeOf(objectId).destructions.fetch_sub(1, std::memory_order_release);
}
LONG DestructionsInFlight() {
    return Sum(&Stripe::destructions);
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
