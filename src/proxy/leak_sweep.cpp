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

// The entry the walk comes to next: the first one appended after the one it passed last.
struct SweepStep {
    IUnknown* proxy;
    DWORD typeCode;
    ULONGLONG order;
};

bool NextEntry(ULONGLONG passed, SweepStep* step) {
    LockHold hold(ProxyTableLock());
    ProxyTable& table = TheProxyTable();
    for (table.Reset(); ProxyEntry* entry = table.Current(); table.Next()) {
        if (entry->order > passed) {
            *step = {entry->proxy, entry->typeCode, entry->order};
            return true;
        }
    }
    return false;
}

// Releases until the proxy is gone (0) or stays alive on purpose (0xBEEF).
void ReleaseEntry(IUnknown* proxy, int row) {
    DWORD releases = 0;
    ULONG answer;
    do {
        ++releases;
        answer = proxy->Release();
    } while (answer != 0 && answer != kKeepAliveRelease);
    InterfaceStats[row].count = releases;
}

// One walk in table order. Release runs without the table's lock: it may stop the callback
// manager, which waits for its worker, and a callback on the worker may need the table (a
// yield, a QueryInterface, an interface argument). So the walk keeps its place by the order of
// the entry it passed, not by the table's cursor, which every lookup moves; entries that a
// Release destroyed, its own and any others, are simply no longer found.
void SweepPass(bool deferManager) {
    SweepStep step;
    for (ULONGLONG passed = 0; NextEntry(passed, &step); passed = step.order) {
        if (deferManager && step.typeCode == kTypeCallbackManager) {
            deferManager = false;  // the callback manager goes last
            continue;
        }
        int row = StatsRowOf(step.typeCode);
        if (row != kNoRow) ReleaseEntry(step.proxy, row);
    }
}

}  // namespace

void ReleaseLeakedProxies() {
    SweepPass(true);
    SweepPass(false);
}

}  // namespace kx
