// CDrvProxy: the shape every driver-object proxy shares, {vtable, refCount, objectId, iid,
// hDevice}, with remote IUnknown and the forwarding steps its methods are written with.
#pragma once

#include <objbase.h>

#include "proxy/object_count.h"
#include "proxy/proxy_factory.h"
#include "proxy/remote_unknown.h"
#include "transport/connection.h"
#include "transport/driver_device.h"
#include "transport/wire_call.h"

namespace kx {

// Derived is the concrete class (its destructor runs at the final Release); Interface is the
// COM interface it implements, first in the object so its vtable is the object's.
template <class Derived, class Interface, KxWireIface Wire>
class CDrvProxy : public Interface {
  public:
    CDrvProxy(REFIID riid, DWORD id) : objectId(id), iid(riid) { ServerObjectCreated(id); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return RemoteQueryInterface(hDevice.get(), objectId, iid, &riid, out);
    }

    ULONG STDMETHODCALLTYPE AddRef() override {
        RemoteAddRef(hDevice.get(), objectId, iid);
        return InterlockedIncrement(&refCount);
    }

    // The driver's answer does not decide the proxy's life: the local count alone does.
    ULONG STDMETHODCALLTYPE Release() override {
        RemoteRelease(hDevice.get(), objectId, iid);
        LONG count = InterlockedDecrement(&refCount);
        if (count == 0) Destroy(static_cast<Derived*>(this));
        return count;
    }

    // Whether the destruction lets go of other proxies, which the unload sweep must then leave
    // to it (object_count.h); a class that does says so.
    static constexpr bool kHoldsProxies = false;

    // The final Release's destruction.
    static void Destroy(Derived* proxy) {
        if constexpr (Derived::kHoldsProxies) {
            const DWORD id = proxy->objectId;  // the object is gone before the destruction's end
            DestructionBegun(id);
            delete proxy;
            DestructionEnded(id);
        } else {
            delete proxy;
        }
    }

    HRESULT Init() { return hDevice.Open() ? S_OK : E_FAIL; }
    IUnknown* Primary() { return this; }
    volatile LONG* ReferenceCount() { return &refCount; }
    static void DestroyUninitialized(Derived* proxy) { delete proxy; }

  protected:
    // Not virtual: the vtable holds the interface's methods only. Release deletes as Derived.
    ~CDrvProxy() {
        UnregisterProxy(objectId, static_cast<IUnknown*>(this));
        hDevice.Close();  // before the count goes down, which may let the module unload
        ServerObjectDestroyed(objectId);
    }

    Target target() const { return Target{hDevice.get(), Wire, objectId}; }

    // An interface-pointer argument travels as its proxy's id, 0 for anything else, a proxy of
    // another driver instance included.
    DWORD IdOfArgument(const void* object) const {
        return ObjectIdFromProxy(object, ConnectionOf(hDevice.get()));
    }

    // A method that forwards one call: E_FAIL without sending when there is no device.
    template <class... Fields>
    HRESULT Forward(DWORD method, const Fields&... fields) const {
        if (!hDevice.valid()) return E_FAIL;
        return Call(target(), method, fields...);
    }

    // A method that yields an interface: the caller's output address goes last in the
    // request, the object id last in the reply; out is null on every failure.
    template <class... Fields>
    HRESULT ForwardYield(DWORD method, REFIID yielded, void** out, const Fields&... fields) const {
        DWORD id = 0;
        HRESULT hr = ForwardYieldReply(method, out, &id, fields...);
        if (FAILED(hr)) return hr;
        return CreateProxyForObject(hDevice.get(), id, yielded, out);
    }

    // As ForwardYield, but the reply's hr is the result whatever the factory answers.
    template <class... Fields>
    HRESULT ForwardYieldKeepReplyHr(DWORD method, REFIID yielded, void** out,
                                    const Fields&... fields) const {
        DWORD id = 0;
        HRESULT hr = ForwardYieldReply(method, out, &id, fields...);
        if (SUCCEEDED(hr)) CreateProxyForObject(hDevice.get(), id, yielded, out);
        return hr;
    }

  private:
    template <class... Fields>
    HRESULT ForwardYieldReply(DWORD method, void** out, DWORD* id, const Fields&... fields) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!hDevice.valid()) return E_FAIL;
        return Call(target(), method, fields..., YieldAddress(out, id));
    }

  public:
    // The layout's i32, changed by interlocked operations: the table's entries point at it as at
    // the callback manager's count (a LONG too), and C++17 has no std::atomic_ref.
    volatile LONG refCount = 1;
    DWORD objectId;
    IID iid;
    DeviceHandle hDevice;
};

}  // namespace kx
