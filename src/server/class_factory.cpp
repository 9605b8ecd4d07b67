#include "server/class_factory.h"

#include <kestrix/kestrix.h>

#include "proxy/iid_argument.h"
#include "proxy/object_count.h"
#include "proxy/proxy_factory.h"
#include "server/module.h"
#include "transport/driver_device.h"
#include "transport/wire_call.h"

namespace kx {
namespace {
LONG lockCount = 0;
}

LONG ModuleLockCount() {
    return InterlockedCompareExchange(&lockCount, 0, 0);
}

// Returns 0 without asking the driver unless riid is IID_IDrvAdapterMgr, so even IID_IUnknown gets
// no root object; CreateInstance turns the 0 into E_FAIL.
DWORD CreateRootObject(HANDLE device, REFIID riid) {
    if (!IsEqualGUID(riid, IID_IDrvAdapterMgr)) return 0;
    DWORD objectId = 0;  // the reply leads with the id, not an hr; there is no object yet
    Transact(Target{device, KxWireRoot, 0}, 0, &objectId, Unread<4>());
    return objectId;
}

CProxyClassFactory::CProxyClassFactory() {
    ServerObjectCreated(0);
}

CProxyClassFactory::~CProxyClassFactory() {
    hDevice.Close();  // before the count goes down, which may let the module unload
    ServerObjectDestroyed(0);
}

HRESULT CProxyClassFactory::Init() {
    return hDevice.Open() ? S_OK : CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT STDMETHODCALLTYPE CProxyClassFactory::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsNullIid(&riid)) {
        *out = nullptr;
        return E_POINTER;
    }
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CProxyClassFactory::AddRef() {
    return InterlockedIncrement(&refCount);
}

ULONG STDMETHODCALLTYPE CProxyClassFactory::Release() {
    // Kept in a local, since refCount no longer exists after the delete below.
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) delete this;
    return count;
}

HRESULT STDMETHODCALLTYPE CProxyClassFactory::CreateInstance(IUnknown* outer, REFIID riid,
                                                             void** out) {
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!out || IsNullIid(&riid)) return E_POINTER;
    if (!hDevice.valid()) return E_FAIL;
    DWORD rootId = CreateRootObject(hDevice.get(), riid);
    if (rootId == 0) return E_FAIL;
    HRESULT hr = CreateProxyForObject(hDevice.get(), rootId, riid, out);
    // Any success code other than S_OK is folded into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT STDMETHODCALLTYPE CProxyClassFactory::LockServer(BOOL lock) {
    if (lock) {
        InterlockedIncrement(&lockCount);
    } else {
        InterlockedDecrement(&lockCount);
    }
    return S_OK;
}

}  // namespace kx
