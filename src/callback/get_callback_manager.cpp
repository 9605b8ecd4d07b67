#include "callback/get_callback_manager.h"

#include "callback/callback_manager.h"
#include "proxy/interface_table.h"
#include "proxy/remote_unknown.h"
#include "transport/driver_device.h"

namespace kx {
namespace {

HRESULT LearnManagerId() {
    ScopedDevice device;
    DWORD id = 0;
    HRESULT hr = RemoteQueryObjectId(device.get(), KX_MANAGER_LOOKUP_ID, IID_IUnknown,
                                     IID_ICallbackManager, &id);
    if (FAILED(hr)) return hr;
    if (id == 0) return E_FAIL;
    CallbackManagerId = LOWORD(id);
    return S_OK;
}

// The factory hands out the live proxy of an id whatever its class; only a callback manager
// may become the instance. The caller holds the table lock.
bool IsCallbackManagerProxy(const IUnknown* proxy) {
    ProxyEntry* entry = TheProxyTable().SeekProxy(proxy, [](const ProxyEntry&) { return true; });
    return entry && entry->typeCode == KxTypeCallbackManager;
}

}  // namespace

HRESULT GetCallbackManager(ICallbackManager** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Proxy constructors on several client threads may get here at once; without a lock two
    // of them could each build a manager, or reuse one being destroyed. The proxy table's
    // lock serves: the factory below takes it again (it is recursive), and a destroyed manager
    // clears the instance under it; with no second lock there is no order to invert.
    LockHold hold(ProxyTableLock());
    if (CallbackManagerId == kUnknownManagerId) {
        HRESULT hr = LearnManagerId();
        if (FAILED(hr)) return hr;
    }
    if (CallbackManagerInstance && CallbackManagerInstance->AddRefIfAlive()) {
        *out = CallbackManagerInstance;
        return S_OK;
    }
    void* made = nullptr;
    {
        ScopedDevice device;
        HRESULT hr = RemoteQueryInterface(device.get(), CallbackManagerId, IID_IUnknown,
                                          &IID_ICallbackManager, &made);
        if (FAILED(hr)) return hr;
    }
    auto* proxy = static_cast<IUnknown*>(made);
    if (!IsCallbackManagerProxy(proxy)) {
        proxy->Release();
        return E_FAIL;
    }
    CallbackManagerInstance =
        static_cast<CCallbackManagerProxy*>(static_cast<ICallbackManager*>(proxy));
    *out = CallbackManagerInstance;  // the factory's reference is the caller's
    return S_OK;
}

}  // namespace kx
