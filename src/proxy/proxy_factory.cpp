#include "proxy/proxy_factory.h"

#include "proxy/interface_table.h"
#include "proxy/reference_count.h"
#include "proxy/remote_unknown.h"

namespace kx {
namespace {

// The first entry of objectId that is still alive; entries of dying proxies are passed over.
// The count is read with an interlocked operation: Release changes it without the table lock.
ProxyEntry* FindLiveProxyEntry(DWORD objectId) {
    return TheProxyTable().SeekObjectId(
        objectId, [](const ProxyEntry& entry) { return ReadCount(entry.refCount) > 0; });
}

// A reused proxy: its count is raised under the lock, so its final Release cannot meet it.
bool ReuseLiveProxy(DWORD objectId, void** out) {
    ProxyEntry* entry = FindLiveProxyEntry(objectId);
    if (!entry || entry->typeCode == KxTypeUnknown || !AddReferenceIfAlive(entry->refCount)) {
        return false;
    }
    *out = entry->proxy;
    return true;
}

// The driver counted a reference for the id it yielded; without a proxy to hold it, it goes
// back at once, under the IID it was yielded for (no driver yields one outside the table).
void GiveBackYield(HANDLE device, DWORD objectId, REFIID riid) {
    if (device == INVALID_HANDLE_VALUE || TypeCodeFromIid(riid) == KxTypeNone) return;
    RemoteRelease(device, objectId, riid);
}

HRESULT BuildProxy(DWORD objectId, REFIID riid, void** out) {
    const InterfaceRow* row = FindInterface(riid);
    return row ? row->create(riid, objectId, out) : E_FAIL;
}

}  // namespace

bool PublishProxy(DWORD objectId, IUnknown* proxy, REFIID riid, volatile LONG* refCount,
                  void** out) {
    LockHold hold(ProxyTableLock());
    if (TypeCodeFromIid(riid) != KxTypeUnknown && ReuseLiveProxy(objectId, out)) return false;
    RegisterProxy(objectId, proxy, riid, refCount);
    *out = proxy;
    return true;
}

HRESULT CreateProxyForObject(HANDLE yieldedThrough, DWORD objectId, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (objectId == 0) return E_INVALIDARG;
    {
        // Lookup and reuse are one unit with respect to destruction, which unregisters under
        // the same lock before the proxy's memory goes.
        LockHold hold(ProxyTableLock());
        if (ReuseLiveProxy(objectId, out)) return S_OK;
    }
    HRESULT hr = BuildProxy(objectId, riid, out);
    if (FAILED(hr)) GiveBackYield(yieldedThrough, objectId, riid);
    return hr;
}

}  // namespace kx
