// CProxyClassFactory: the class factory of the server's one class. Each factory has a device
// handle of its own, on which CreateInstance asks the driver for the root object.
#pragma once

#include <objbase.h>

#include "transport/driver_device.h"

namespace kx {

class CProxyClassFactory final : public IClassFactory {
  public:
    CProxyClassFactory();

    // CLASS_E_CLASSNOTAVAILABLE when no driver device opens.
    HRESULT Init();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    volatile LONG refCount = 1;
    DeviceHandle hDevice;

  private:
    ~CProxyClassFactory();  // through Release only
};

// The driver's id of the root object, or 0: nothing is sent for an IID other than
// IDrvAdapterMgr, and a failed exchange reads as 0.
DWORD CreateRootObject(HANDLE device, REFIID riid);

}  // namespace kx
