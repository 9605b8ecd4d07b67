// CUnknownProxy: a driver object handed out as plain IUnknown. Its fourth slot is the
// deleting destructor, through which Release and a failed init destroy it.
#pragma once

#include "proxy/drv_proxy.h"

namespace kx {

struct IUnknownWithDestructor : public IUnknown {
    // Destroys the object, frees its memory when bit 0 of flags is set; returns its address.
    virtual void* STDMETHODCALLTYPE DeletingDestructor(DWORD flags) = 0;
};

class CUnknownProxy final
    : public CDrvProxy<CUnknownProxy, IUnknownWithDestructor, KxWireRemoteUnknown> {
  public:
    using CDrvProxy::CDrvProxy;

    ULONG STDMETHODCALLTYPE Release() override;
    void* STDMETHODCALLTYPE DeletingDestructor(DWORD flags) override;
    static void DestroyUninitialized(CUnknownProxy* proxy) { proxy->DeletingDestructor(1); }

    ~CUnknownProxy() = default;
};

}  // namespace kx
