#include "callback/get_callback_manager.h"

#include "callback/callback_manager.h"
#include "proxy/interface_table.h"
#include "proxy/proxy_table.h"
#include "proxy/remote_unknown.h"
#include "proxy/static_lock.h"
#include "transport/connection.h"
#include "transport/driver_device.h"

namespace kx {
namespace {

StaticLock managerLock;
DWORD idConnection = 0;  // the driver instance CallbackManagerId was learned from; under the lock
ICallbackManager** moduleReference = nullptr;  // under the lock

HRESULT LearnManagerId(HANDLE device) {
    DWORD id = 0;
    HRESULT hr =
        RemoteQueryObjectId(device, KX_MANAGER_LOOKUP_ID, IID_IUnknown, IID_ICallbackManager, &id);
    if (FAILED(hr)) return hr;
    if (id == 0) return E_FAIL;
    CallbackManagerId = LOWORD(id);
    idConnection = ConnectionOf(device);
    return S_OK;
}

// A counted reference to the instance when it belongs to that driver instance. The lock keeps
// the instance's memory: its destruction withdraws it under the lock first.
bool TakeInstanceOf(DWORD connection, ICallbackManager** out) {
    if (!CallbackManagerInstance) return false;
    ProxyEntry entry;
    if (!CopyEntryOfProxy(CallbackManagerInstance->Primary(), &entry) ||
        entry.connection != connection || !CallbackManagerInstance->AddRefIfAlive()) {
        return false;
    }
    *out = CallbackManagerInstance;
    return true;
}

// The module's reference moves from the instance before to the one just made; the reference it
// held is the caller's to give back, outside the lock (its Release may wait for a worker).
ICallbackManager* MoveModuleReference(ICallbackManager* before) {
    if (!before || !moduleReference || *moduleReference != before) return nullptr;
    CallbackManagerInstance->AddRef();
    *moduleReference = CallbackManagerInstance;
    return before;
}

// Builds the manager of the driver instance the handle reaches; the caller holds the lock.
HRESULT MakeInstance(const ScopedDevice& device, DWORD connection, ICallbackManager** out) {
    if (CallbackManagerId == kUnknownManagerId || idConnection != connection) {
        HRESULT hr = LearnManagerId(device.get());
        if (FAILED(hr)) return hr;
    }
    void* made = nullptr;
    HRESULT hr = RemoteQueryInterface(device.get(), CallbackManagerId, IID_IUnknown,
                                      &IID_ICallbackManager, &made);
    if (FAILED(hr)) return hr;
    // The factory hands out the live proxy of an id for IUnknown whatever its class; only a
    // callback manager may become the instance.
    auto* proxy = static_cast<IUnknown*>(made);
    ProxyEntry entry;
    if (!CopyEntryOfProxy(proxy, &entry) || entry.typeCode != KxTypeCallbackManager) {
        proxy->Release();
        return E_FAIL;
    }
    CallbackManagerInstance =
        static_cast<CCallbackManagerProxy*>(static_cast<ICallbackManager*>(proxy));
    *out = CallbackManagerInstance;  // the factory's reference is the caller's
    return S_OK;
}

// Proxy constructors on several client threads may get here at once; without a lock two of
// them could each build a manager, or reuse one being destroyed. A destroyed manager clears the
// instance under the same lock; a manager built here may come back for it (it is recursive).
HRESULT Get(ICallbackManager** out, const DWORD* connection) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ICallbackManager* released = nullptr;
    HRESULT hr;
    {
        LockHold hold(managerLock.Get());
        if (connection && TakeInstanceOf(*connection, out)) return S_OK;
        ScopedDevice device;
        const DWORD reached = ConnectionOf(device.get());
        if (!connection && TakeInstanceOf(reached, out)) return S_OK;
        ICallbackManager* before = CallbackManagerInstance;
        hr = MakeInstance(device, reached, out);
        if (SUCCEEDED(hr)) released = MoveModuleReference(before);
    }
    if (released) released->Release();
    return hr;
}

}  // namespace

HRESULT GetCallbackManager(ICallbackManager** out) {
    return Get(out, nullptr);
}

HRESULT GetCallbackManager(ICallbackManager** out, DWORD connection) {
    return Get(out, &connection);
}

void FollowWithModuleReference(ICallbackManager** reference) {
    LockHold hold(managerLock.Get());
    moduleReference = reference;
}

RecursiveLock& CallbackManagerLock() {
    return managerLock.Get();
}

void EndCallbackManagerLock() {
    managerLock.End();
}

}  // namespace kx
