// The class entry points a COM host calls: the class object, and whether the module may go.
#include <new>

#include "proxy/iid_argument.h"
#include "proxy/interface_table.h"
#include "proxy/object_count.h"
#include "proxy/proxy_table.h"
#include "server/class_factory.h"
#include "server/module.h"

namespace kx {
namespace {

// The callback manager is not counted as a server object, since the module holds it from
// attach to detach; references to it beyond the module's own are clients' and keep the module.
bool ClientsHoldCallbackManager() {
    IUnknown* own = ModuleCallbackManager;
    return AnyShard([own](ProxyTable& table) {
        for (table.Reset(); ProxyEntry* entry = table.Current(); table.Next()) {
            if (entry->typeCode != KxTypeCallbackManager) continue;
            LONG references = *entry->refCount - (entry->proxy == own ? 1 : 0);
            if (references > 0) return true;
        }
        return false;
    });
}

}  // namespace
}  // namespace kx

using namespace kx;

// Every call makes a new class factory with a device handle of its own.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
    if (IsNullIid(&clsid) || IsNullIid(&riid)) return E_POINTER;
    if (!IsEqualGUID(clsid, CLSID_Kestrix)) return CLASS_E_CLASSNOTAVAILABLE;
    if (!out) return E_POINTER;
    CProxyClassFactory* factory = new (std::nothrow) CProxyClassFactory;
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->Init();
    if (SUCCEEDED(hr)) hr = factory->QueryInterface(riid, out);
    factory->Release();  // the creation reference: destroys a factory nobody took
    return hr;
}

STDAPI DllCanUnloadNow(void) {
    bool inUse = ModuleLockCount() != 0 || ServerObjectCount() != 0 || ClientsHoldCallbackManager();
    return inUse ? S_FALSE : S_OK;
}
