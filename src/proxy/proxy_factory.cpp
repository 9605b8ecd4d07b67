#include "proxy/proxy_factory.h"

#include "proxy/interface_type.h"

namespace kx {
namespace {

// Takes a reference unless the count already reached 0: a proxy whose final Release is under
// way on another thread must not be handed out again.
bool TryAddReference(volatile LONG* refCount) {
    LONG count = *refCount;
    while (count > 0) {
        LONG seen = InterlockedCompareExchange(refCount, count + 1, count);
        if (seen == count) return true;
        count = seen;
    }
    return false;
}

// The first entry of objectId that is still alive; entries of dying proxies are passed over.
ProxyEntry* FindLiveProxyEntry(DWORD objectId) {
    ProxyTable& table = TheProxyTable();
    for (table.Reset(); !table.AtEnd(); table.Next()) {
        ProxyEntry* entry = table.Current();
        if (entry->objectId == objectId && *entry->refCount > 0) return entry;
    }
    return nullptr;
}

}  // namespace

HRESULT CreateProxyForObject(DWORD objectId, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (objectId == 0) return E_INVALIDARG;
    {
        // Lookup and reuse are one unit with respect to destruction, which unregisters under
        // the same lock before the proxy's memory goes.
        LockHold hold(ProxyTableLock());
        ProxyEntry* entry = FindLiveProxyEntry(objectId);
        if (entry && entry->typeCode != kTypeUnknown && TryAddReference(entry->refCount)) {
            *out = entry->proxy;
            return S_OK;
        }
    }
    for (const ProxyClass* const* c = kProxyClasses; *c; ++c) {
        if (IsEqualGUID(riid, *(*c)->iid)) return (*c)->create(riid, objectId, out);
    }
    return E_FAIL;
}

}  // namespace kx
