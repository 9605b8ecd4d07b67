// A client of an installed Kestrix: it loads the module as a COM host does, asks for the root
// and prints each step's HRESULT. Without a driver the class is not available.
#include <kestrix/kestrix.h>
#include <stdio.h>

#ifdef _WIN32
#define LOAD(path) LoadLibraryA(path)
#define ENTRY(module, name) reinterpret_cast<void*>(GetProcAddress(module, name))
#define UNLOAD(module) FreeLibrary(module)
using Module = HMODULE;
#else
#include <dlfcn.h>
#define LOAD(path) dlopen(path, RTLD_NOW)
#define ENTRY(module, name) dlsym(module, name)
#define UNLOAD(module) dlclose(module)
using Module = void*;
#endif

int main() {
    Module module = LOAD(KESTRIX_MODULE);
    if (!module) {
        fprintf(stderr, "cannot load %s\n", KESTRIX_MODULE);
        return 1;
    }
    auto getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
        ENTRY(module, "DllGetClassObject"));
    auto canUnloadNow =
        reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(ENTRY(module, "DllCanUnloadNow"));
    if (!getClassObject || !canUnloadNow) return 1;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        getClassObject(CLSID_Kestrix, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    printf("DllGetClassObject 0x%08lX\n", static_cast<unsigned long>(hr));
    if (factory) {
        IDrvAdapterMgr* adapter = nullptr;
        hr = factory->CreateInstance(nullptr, IID_IDrvAdapterMgr,
                                     reinterpret_cast<void**>(&adapter));
        printf("CreateInstance 0x%08lX\n", static_cast<unsigned long>(hr));
        if (adapter) adapter->Release();
        factory->Release();
    }
    printf("DllCanUnloadNow 0x%08lX\n", static_cast<unsigned long>(canUnloadNow()));
    UNLOAD(module);
    return 0;
}
