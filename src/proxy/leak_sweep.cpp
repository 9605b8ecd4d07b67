#include "proxy/leak_sweep.h"

#include "proxy/interface_type.h"
#include "proxy/proxy_table.h"

namespace kx {

InterfaceStatsRow InterfaceStats[kInterfaceStatsRows] = {
    {0, "IDrvAdapterMgr"}, {0, "IDrvDevice"},     {0, "IDrvProfile"},
    {0, "IDrvBMixer"},     {0, "IDrvBMixerLine"}, {0, "ICallbackManager"},
    {0, "IDrvCorvel"},     {0, "IDrvRemote"},     {0, "IDrvFeatureSet"},
};

namespace {

constexpr int kNoRow = -1;

int StatsRowOf(DWORD typeCode) {
    switch (typeCode) {
        case kTypeAdapterMgr:
        case kTypeDevice:
        case kTypeProfile:
        case kTypeBMixer:
        case kTypeBMixerLine:
        case kTypeCallbackManager:
            return int(typeCode) - 1;
        case kTypeCorvel:
            return 6;
        case kTypeRemote:
            return 7;
        case kTypeFeatureSet:
            return 8;
        default:
            return kNoRow;
    }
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
        if (entry->typeCode == kTypeCallbackManager && !deferred) {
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
