/*
 * Gets the class factory from a module's DllGetClassObject and has it create the root object,
 * whose one reference passes to the caller.
 */
#include "session.h"

#include "failure.h"
#include "hresult_names.h"

namespace kxctl {

IDrvAdapterMgr* CreateRootThrough(GetClassObjectFn getClassObject) {
    IClassFactory* factory = nullptr;
    HRESULT hr =
        getClassObject(CLSID_Kestrix, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory) throw Failure("DllGetClassObject: " + HrText(hr));
    void* object = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &object);
    // Released before the result is checked, so the throw below cannot leak it.
    factory->Release();
    if (FAILED(hr) || !object) {
        throw Failure("IClassFactory::CreateInstance(IDrvAdapterMgr): " + HrText(hr));
    }
    return static_cast<IDrvAdapterMgr*>(object);
}

}  // namespace kxctl
