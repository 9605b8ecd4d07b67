/*
 * Keeps one module-wide counter, changed and read through interlocked operations, so callers need
 * no lock.
 */
#include "proxy/object_count.h"

namespace kx {
namespace {
LONG liveObjects = 0;
}

void ServerObjectCreated() {
    InterlockedIncrement(&liveObjects);
}
void ServerObjectDestroyed() {
    InterlockedDecrement(&liveObjects);
}
LONG ServerObjectCount() {
    return InterlockedCompareExchange(&liveObjects, 0, 0);
}

}  // namespace kx
