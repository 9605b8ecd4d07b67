// The notification-sink operations of the proxies that hold a callback manager
// (IDrvBMixerLine, IDrvRemote, IDrvCorvel): the counted callbackManager field after the common
// ones, RegisterSink and UnregisterSink over it, and the registration's callback.
#pragma once

#include "callback/get_callback_manager.h"
#include "proxy/drv_proxy.h"
#include "transport/connection.h"

namespace kx {

// The CallbackProc of every sink registration. user0 holds the sink, user1 the client's
// context, user2 the value the driver receives in bytes 12..15 of the context block.
DWORD KX_CDECL DispatchSinkEvent(DWORD reason, CallbackEntry* entry, void* data);

// E_FAIL without a callback manager; E_POINTER for a null sink or cookie.
HRESULT RegisterSinkWith(ICallbackManager* manager, DWORD objectId, const IID& iid,
                         IDrvEventSink* sink, DWORD value, DWORD context, DWORD* cookie);
HRESULT UnregisterSinkWith(ICallbackManager* manager, DWORD cookie);

template <class Derived, class Interface, KxWireIface Wire>
class CSinkProxy : public CDrvProxy<Derived, Interface, Wire> {
    using Base = CDrvProxy<Derived, Interface, Wire>;

  public:
    using Base::Base;

    static constexpr bool kHoldsProxies = true;  // the callback manager

    // The manager of the driver instance the proxy's own handle reaches. Without one the proxy
    // is still built; only its sinks are unavailable.
    HRESULT Init() {
        HRESULT hr = Base::Init();
        if (SUCCEEDED(hr)) GetCallbackManager(&callbackManager, ConnectionOf(this->hDevice.get()));
        return hr;
    }

    HRESULT STDMETHODCALLTYPE RegisterSink(IDrvEventSink* sink, DWORD value, DWORD context,
                                           DWORD* cookie) override {
        return RegisterSinkWith(callbackManager, this->objectId, this->iid, sink, value, context,
                                cookie);
    }

    HRESULT STDMETHODCALLTYPE UnregisterSink(DWORD cookie) override {
        return UnregisterSinkWith(callbackManager, cookie);
    }

  protected:
    // Runs before the common teardown. Registrations made through the proxy stay in place.
    ~CSinkProxy() {
        if (callbackManager) callbackManager->Release();
    }

  public:
    ICallbackManager* callbackManager = nullptr;
};

}  // namespace kx
