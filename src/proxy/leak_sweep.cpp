#include "proxy/leak_sweep.h"

#include "proxy/proxy_table.h"

namespace kx {
namespace {

constexpr int kNoRow = -1;

// Rows follow the interface table: a type's row counts the stats names before it.
int StatsRowOf(DWORD typeCode) {
    if (typeCode >= KxTypeNone || !kInterfaces[typeCode].statsName) return kNoRow;
    int row = 0;
    for (DWORD code = 0; code < typeCode; ++code) row += kInterfaces[code].statsName ? 1 : 0;
    return row;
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
