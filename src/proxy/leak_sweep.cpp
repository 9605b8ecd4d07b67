#include "proxy/leak_sweep.h"

#include "proxy/object_count.h"
#include "proxy/proxy_table.h"
#include "proxy/reference_count.h"

namespace kx {
namespace {

constexpr int kNoRow = -1;

// Stats rows follow the interface table: an interface's row counts the stats names before it.
int StatsRowOf(DWORD typeCode) {
    int row = 0;
    for (DWORD i = 0; i < kInterfaceCount; ++i) {
        const InterfaceRow& entry = kInterfaces[i];
        if (entry.type == typeCode) return entry.statsName ? row : kNoRow;
        if (entry.statsName) ++row;
    }
    return kNoRow;
}

// The entry the walk looks at next, as it stood under its shard's lock.
struct SweepStep {
    IUnknown* proxy;
    DWORD objectId;
    DWORD typeCode;
    ULONGLONG order;
    int row;
    bool releasable;
};

// Whether the sweep may take a reference of this entry now. A count already at 0 belongs to a
// destruction under way on another thread, which frees the proxy itself. A callback manager
// waits while any destruction is under way: a sink proxy being destroyed still holds one of its
// references and lets go of it at its own pace.
bool Releasable(const ProxyEntry& entry) {
    if (ReadCount(entry.refCount) <= 0) return false;
    return entry.typeCode != KxTypeCallbackManager || DestructionsInFlight() == 0;
}

// The entry appended first after the one the walk passed last, over all shards: each shard's
// first after it, the earliest of them.
bool NextAfter(ULONGLONG passed, SweepStep* step) {
    bool found = false;
    AnyShard([&](ProxyTable& table) {
        const ProxyEntry* entry = table.SeekAfter(passed);
        if (entry && (!found || entry->order < step->order)) {
            *step = {entry->proxy,
                     entry->objectId,
                     entry->typeCode,
                     entry->order,
                     StatsRowOf(entry->typeCode),
                     Releasable(*entry)};
            found = true;
        }
        return false;
    });
    return found;
}

// Passes over the entries without a row, those not releasable now and, when asked, the first
// callback manager, which goes last.
bool NextToRelease(ULONGLONG passed, bool* deferManager, SweepStep* step) {
    for (; NextAfter(passed, step); passed = step->order) {
        if (*deferManager && step->typeCode == KxTypeCallbackManager) {
            *deferManager = false;
            continue;
        }
        if (step->row != kNoRow && step->releasable) return true;
    }
    return false;
}

// Whether the entry the walk stands on is still there with a reference to give: a Release on
// another thread may have ended it meanwhile.
bool StillReleasable(const SweepStep& step) {
    ProxyShard shard = ShardOf(step.objectId);
    LockHold hold(shard.lock);
    const ULONGLONG order = step.order;
    const ProxyEntry* entry = shard.table.SeekProxy(
        step.proxy, [order](const ProxyEntry& e) { return e.order == order; });
    return entry && Releasable(*entry);
}

// Releases until the proxy is gone (0) or stays alive on purpose (0xBEEF), one reference at a
// time, and never one that is no longer there.
void ReleaseEntry(const SweepStep& step) {
    DWORD releases = 0;
    ULONG answer;
    do {
        ++releases;
        answer = step.proxy->Release();
    } while (answer != 0 && answer != kKeepAliveRelease && StillReleasable(step));
    InterfaceStats[step.row].count = releases;
}

// One walk in build order. Release runs without the tables' locks: it may stop the callback
// manager, which waits for its worker, and a callback on the worker may need the tables (a
// yield, a QueryInterface, an interface argument). So the walk keeps its place by the order of
// the entry it passed, since any lookup moves a table's cursor; entries that a Release
// destroyed, its own and any others, are simply no longer found.
void SweepPass(bool deferManager) {
    SweepStep step;
    for (ULONGLONG passed = 0; NextToRelease(passed, &deferManager, &step); passed = step.order) {
        ReleaseEntry(step);
    }
}

}  // namespace

void ReleaseLeakedProxies() {
    SweepPass(true);
    SweepPass(false);
}

}  // namespace kx
