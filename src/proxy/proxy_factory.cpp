#include "proxy/proxy_factory.h"

#include "proxy/interface_table.h"
#include "proxy/reference_count.h"
#include "proxy/remote_unknown.h"
#include "transport/connection.h"

namespace kx {
namespace {

// What a yielded id finds in the table.
enum class Reuse { None, Reused, OtherInterface };

// The first entry of objectId from the driver instance `connection` that is still alive;
// entries of dying proxies, and of a driver that went away (whose ids a new one reuses), are
// passed over. The count is read with an interlocked operation: Release changes it without the
// table lock. The caller holds the lock of the id's shard, whose table this is.
ProxyEntry* FindLiveProxyEntry(ProxyTable& table, DWORD objectId, DWORD connection) {
    return table.SeekObjectId(objectId, [connection](const ProxyEntry& entry) {
        return SameConnection(entry.connection, connection) && ReadCount(entry.refCount) > 0;
    });
}

// A live proxy is handed out again for IUnknown and for its own interface only: a proxy of one
// class is never handed out as another. Its count is raised under the lock, so its final
// Release cannot meet it.
Reuse ReuseLiveProxy(ProxyTable& table, DWORD objectId, REFIID riid, DWORD connection, void** out) {
    ProxyEntry* entry = FindLiveProxyEntry(table, objectId, connection);
    if (!entry || entry->typeCode == KxTypeUnknown) return Reuse::None;
    const DWORD asked = TypeCodeFromIid(riid);
    if (asked != KxTypeUnknown && asked != entry->typeCode) return Reuse::OtherInterface;
    if (!AddReferenceIfAlive(entry->refCount)) return Reuse::None;
    *out = entry->proxy;
    return Reuse::Reused;
}

// The driver counted a reference for the id it yielded; without a proxy to hold it, it goes
// back at once, under the IID it was yielded for (no driver yields one outside the table).
void GiveBackYield(HANDLE device, DWORD objectId, REFIID riid) {
    if (device == INVALID_HANDLE_VALUE || TypeCodeFromIid(riid) == KxTypeNone) return;
    RemoteRelease(device, objectId, riid);
}

HRESULT BuildProxy(DWORD objectId, REFIID riid, DWORD connection, void** out) {
    const InterfaceRow* row = FindInterface(riid);
    return row ? row->create(riid, objectId, connection, out) : E_FAIL;
}

}  // namespace

bool PublishProxy(DWORD objectId, DWORD connection, IUnknown* proxy, REFIID riid,
                  volatile LONG* refCount, void** out) {
    ProxyEntry* entry = NewProxyEntry(objectId, proxy, riid, refCount, connection);
    bool reused = false, entered = false;
    {
        ProxyShard shard = ShardOf(objectId);
        LockHold hold(shard.lock);
        // Another thread entered a live proxy of this id meanwhile: that one serves, when it may.
        reused = TypeCodeFromIid(riid) != KxTypeUnknown &&
                 ReuseLiveProxy(shard.table, objectId, riid, connection, out) == Reuse::Reused;
        if (!reused) entered = entry && EnterProxyEntry(entry);
    }
    if (entry && !entered) FreeProxyEntry(entry);  // not needed, or no room: then untabled
    if (reused) return false;
    *out = proxy;
    return true;
}

HRESULT CreateProxyForObject(HANDLE yieldedThrough, DWORD objectId, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (objectId == 0) return E_INVALIDARG;
    const DWORD connection = ConnectionOf(yieldedThrough);
    Reuse reuse;
    {
        // Lookup and reuse are one unit with respect to destruction, which unregisters under
        // the same lock before the proxy's memory goes.
        ProxyShard shard = ShardOf(objectId);
        LockHold hold(shard.lock);
        reuse = ReuseLiveProxy(shard.table, objectId, riid, connection, out);
    }
    if (reuse == Reuse::Reused) return S_OK;
    HRESULT hr = reuse == Reuse::OtherInterface ? E_NOINTERFACE
                                                : BuildProxy(objectId, riid, connection, out);
    if (FAILED(hr)) GiveBackYield(yieldedThrough, objectId, riid);
    return hr;
}

}  // namespace kx
