// How a client reaches the server's root object. On Windows: COM in a single-threaded
// apartment and CoCreateInstance of the registered class. On Linux: the module loaded as a COM
// host loads it (its path in KESTRIX_MODULE, or the one this example was built against), then
// DllGetClassObject; run the program with KESTRIX_DRIVER=substitute to reach the substitute
// driver installed beside the Win32 layer.
#ifndef KESTRIX_EXAMPLE_CONNECT_H
#define KESTRIX_EXAMPLE_CONNECT_H

#include <kestrix/kestrix.h>
#include <kestrix/com_ref.h>
#include <stdio.h>
#include <stdlib.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

class Connection {
  public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The adapter, or null with the failure printed.
    IDrvAdapterMgr* Open() {
        IDrvAdapterMgr* adapter = nullptr;
#ifdef _WIN32
        // The class is registered Apartment: a multithreaded apartment gets E_NOINTERFACE.
        HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(hr)) return Failed("CoInitializeEx", hr);
        comStarted_ = true;
        hr = CoCreateInstance(CLSID_Kestrix, nullptr, CLSCTX_INPROC_SERVER, IID_IDrvAdapterMgr,
                              reinterpret_cast<void**>(&adapter));
        if (FAILED(hr)) return Failed("CoCreateInstance", hr);
#else
        const char* path = getenv("KESTRIX_MODULE");
        module_ = dlopen(path ? path : KESTRIX_EXAMPLE_MODULE, RTLD_NOW);
        if (!module_) return Failed(dlerror(), E_FAIL);
        using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        auto get = reinterpret_cast<GetClassObject>(dlsym(module_, "DllGetClassObject"));
        if (!get) return Failed("DllGetClassObject", E_FAIL);
        IClassFactory* factory = nullptr;
        HRESULT hr = get(CLSID_Kestrix, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (FAILED(hr)) return Failed("DllGetClassObject", hr);
        hr = factory->CreateInstance(nullptr, IID_IDrvAdapterMgr,
                                     reinterpret_cast<void**>(&adapter));
        factory->Release();
        if (FAILED(hr)) return Failed("CreateInstance", hr);
#endif
        return adapter;
    }

    // Once every object of the server is released: leaves COM, or unloads the module.
    ~Connection() {
#ifdef _WIN32
        if (comStarted_) CoUninitialize();
#else
        if (module_) dlclose(module_);
#endif
    }

  private:
    static IDrvAdapterMgr* Failed(const char* what, HRESULT hr) {
        fprintf(stderr, "%s: 0x%08lX\n", what, static_cast<unsigned long>(hr));
        return nullptr;
    }

#ifdef _WIN32
    bool comStarted_ = false;
#else
    void* module_ = nullptr;
#endif
};

// The mixer line `index` of device 0, or null with the failure printed.
inline IDrvBMixerLine* FirstDeviceLine(IDrvAdapterMgr* adapter, DWORD index) {
    IDrvDevice* device = nullptr;
    IDrvBMixer* mixer = nullptr;
    IDrvBMixerLine* line = nullptr;
    HRESULT hr = adapter->Slot3(0, &device);
    if (SUCCEEDED(hr)) hr = device->Slot3(IID_IDrvBMixer, reinterpret_cast<void**>(&mixer));
    if (SUCCEEDED(hr)) hr = mixer->Slot4(index, &line);
    if (FAILED(hr))
        fprintf(stderr, "no mixer line %lu: 0x%08lX\n", static_cast<unsigned long>(index),
                static_cast<unsigned long>(hr));
    if (mixer) mixer->Release();
    if (device) device->Release();
    return line;
}

#endif
