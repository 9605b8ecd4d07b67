// IUnknown of driver objects, over WireIface 3. Each takes the device handle, object id and
// own IID of the proxy it speaks for; none tests the handle.
#pragma once

#include <objbase.h>

namespace kx {

// Learns the id under which the driver hands out riid of the object. *newObjectId is 0 on
// every failure.
HRESULT RemoteQueryObjectId(HANDLE device, DWORD objectId, REFIID ownIid, REFIID riid,
                            DWORD* newObjectId);

// RemoteQueryObjectId, then the proxy of the id the driver answered (out null on failure).
// riid is the address a client passed, which a C client may pass as null.
HRESULT RemoteQueryInterface(HANDLE device, DWORD objectId, REFIID ownIid, const IID* riid,
                             void** out);

// The driver's reference count after the change; 0 when the exchange failed.
DWORD RemoteAddRef(HANDLE device, DWORD objectId, REFIID ownIid);
DWORD RemoteRelease(HANDLE device, DWORD objectId, REFIID ownIid);

}  // namespace kx
