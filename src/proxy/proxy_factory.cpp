#include "proxy/proxy_factory.h"

#include "proxy/interface_table.h"
#include "proxy/reference_count.h"

namespace kx {
namespace {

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
        if (entry && entry->typeCode != KxTypeUnknown && AddReferenceIfAlive(entry->refCount)) {
            *out = entry->proxy;
            return S_OK;
        }
    }
    const InterfaceRow* row = FindInterface(riid);
    return row ? row->create(riid, objectId, out) : E_FAIL;
}

}  // namespace kx
