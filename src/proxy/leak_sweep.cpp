#include "proxy/leak_sweep.h"

#include "proxy/proxy_table.h"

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

// Releases until the proxy is gone (0) or stays alive on purpose (0xBEEF). After 0 its
// destructor has removed the entry and the cursor stands on the node that followed.
void ReleaseEntry(ProxyTable& table, ProxyEntry* entry, int row) {
    IUnknown* proxy = entry->proxy;
    DWORD releases = 0;
    ULONG answer;
    do {
        ++releases;
        answer = proxy->Release();
    } while (answer != 0 && answer != kKeepAliveRelease);
    InterfaceStats[row].count = releases;
    if (answer == kKeepAliveRelease) table.Next();
}

}  // namespace

void ReleaseLeakedProxies() {
    LockHold hold(ProxyTableLock());
    ProxyTable& table = TheProxyTable();
    bool deferred = false;
    for (table.Reset(); ProxyEntry* entry = table.Current();) {
        int row = StatsRowOf(entry->typeCode);
        if (entry->typeCode == KxTypeCallbackManager && !deferred) {
            deferred = true;  // the callback manager goes last
            table.Next();
        } else if (row == kNoRow) {
            table.Next();
        } else {
            ReleaseEntry(table, entry, row);
        }
    }
    for (table.Reset(); ProxyEntry* entry = table.Current();) {
        int row = StatsRowOf(entry->typeCode);
        if (row == kNoRow) {
            table.Next();
        } else {
            ReleaseEntry(table, entry, row);
        }
    }
}

}  // namespace kx
