#include "proxy/proxy_factory.h"

#include "proxy/interface_type.h"
#include "proxy/reference_count.h"

namespace kx {
namespace {

// The first entry of objectId that is still alive; entries of dying proxies are passed over.
ProxyEntry* FindLiveProxyEntry(DWORD objectId) {
    return TheProxyTable().SeekObjectId(
        objectId, [](const ProxyEntry& entry) { return *entry.refCount > 0; });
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
        if (entry && entry->typeCode != kTypeUnknown && AddReferenceIfAlive(entry->refCount)) {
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
