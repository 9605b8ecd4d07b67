// The proxy factory: every path that hands out an interface turns the driver's object id into
// the live proxy of that id, or a new proxy of the class for the IID.
#pragma once

#include <objbase.h>

#include <new>

#include "proxy/proxy_table.h"

namespace kx {

// yieldedThrough is the open handle the id came through; a yield whose proxy cannot be built
// gives the driver's reference back on it, so that needs no open that could fail as well.
HRESULT CreateProxyForObject(HANDLE yieldedThrough, DWORD objectId, REFIID riid, void** out);

// Enters a proxy whose Init has succeeded in the table, so no other thread sees one half
// built. When another thread has entered a live proxy of the same id meanwhile, that one is
// handed out instead (with the reference the driver gave for this yield) and false returned:
// the caller then destroys its own.
bool PublishProxy(DWORD objectId, DWORD connection, IUnknown* proxy, REFIID riid,
                  volatile LONG* refCount, void** out);

// The usual create function: T(riid, objectId), then T::Init(), then published under its
// primary interface as a proxy of the driver instance `connection` (transport/connection.h);
// T::DestroyUninitialized(T*) undoes a failed init or a lost race.
template <class T>
HRESULT CreateProxy(REFIID riid, DWORD objectId, DWORD connection, void** out) {
    T* proxy = new (std::nothrow) T(riid, objectId);
    if (!proxy) return E_OUTOFMEMORY;
    if (FAILED(proxy->Init())) {
        T::DestroyUninitialized(proxy);
        return E_FAIL;
    }
    if (!PublishProxy(objectId, connection, proxy->Primary(), riid, proxy->ReferenceCount(), out)) {
        T::DestroyUninitialized(proxy);
    }
    return S_OK;
}

}  // namespace kx
