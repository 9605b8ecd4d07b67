/*
 * Sends the three IUnknown calls of a driver object over the wire, naming the object's own
 * interface by its type code. An own IID without a code is answered locally and nothing is sent. A
 * query yields only an object id, which RemoteQueryInterface passes to the proxy factory to find
 * or build the proxy.
 */
#include "proxy/remote_unknown.h"

#include "proxy/iid_argument.h"
#include "proxy/interface_table.h"
#include "proxy/proxy_factory.h"
#include "transport/wire_call.h"

namespace kx {
namespace {

enum RemoteMethod : DWORD { kQueryInterface = 0, kAddRef = 1, kRelease = 2 };

DWORD ChangeReference(HANDLE device, DWORD objectId, REFIID ownIid, RemoteMethod method) {
    DWORD type = TypeCodeFromIid(ownIid);
    if (type == KxTypeNone) return 0;
    DWORD count = 0;  // the reply leads with the count, not an hr
    Transact(Target{device, KxWireRemoteUnknown, objectId}, method, &count, In(type), Unread<4>());
    return count;
}

}  // namespace

HRESULT RemoteQueryObjectId(HANDLE device, DWORD objectId, REFIID ownIid, REFIID riid,
                            DWORD* newObjectId) {
    *newObjectId = 0;
    DWORD type = TypeCodeFromIid(ownIid);
    if (type == KxTypeNone) return E_FAIL;
    DWORD id = 0;
    HRESULT hr = Call(Target{device, KxWireRemoteUnknown, objectId}, kQueryInterface, InIid(riid),
                      Zeros<4>(), In(type), TakeU32(&id), Unread<4>());
    *newObjectId = id;
    return hr;
}

HRESULT RemoteQueryInterface(HANDLE device, DWORD objectId, REFIID ownIid, const IID* riid,
                             void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // This must come before *riid is used below, since dereferencing a null pointer is undefined.
    if (IsNullIid(riid)) return E_POINTER;
    DWORD newObjectId = 0;
    HRESULT hr = RemoteQueryObjectId(device, objectId, ownIid, *riid, &newObjectId);
    if (FAILED(hr)) return hr;
    // Should the driver report success with id 0, the factory answers E_INVALIDARG and *out stays
    // null.
    return CreateProxyForObject(device, newObjectId, *riid, out);
}

DWORD RemoteAddRef(HANDLE device, DWORD objectId, REFIID ownIid) {
    return ChangeReference(device, objectId, ownIid, kAddRef);
}

DWORD RemoteRelease(HANDLE device, DWORD objectId, REFIID ownIid) {
    return ChangeReference(device, objectId, ownIid, kRelease);
}

}  // namespace kx
