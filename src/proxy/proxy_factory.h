// The proxy factory: every path that hands out an interface turns the driver's object id into
// the live proxy of that id, or a new proxy of the class for the IID.
#pragma once

#include <objbase.h>

#include <new>

#include "proxy/proxy_table.h"

namespace kx {

HRESULT CreateProxyForObject(DWORD objectId, REFIID riid, void** out);

// The usual create function: T(riid, objectId), registered as its primary interface, then
// T::Init(); T::DestroyUninitialized(T*) undoes a failed init.
template <class T>
HRESULT CreateProxy(REFIID riid, DWORD objectId, void** out) {
    T* proxy = new (std::nothrow) T(riid, objectId);
    if (!proxy) return E_OUTOFMEMORY;
    RegisterProxy(objectId, proxy->Primary(), riid, proxy->ReferenceCount());
    if (FAILED(proxy->Init())) {
        T::DestroyUninitialized(proxy);
        return E_FAIL;
    }
    *out = proxy->Primary();
    return S_OK;
}

}  // namespace kx
