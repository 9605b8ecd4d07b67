// CDrvDeviceProxy: an adapter device; its one method yields an object of the caller's IID.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"
#include "proxy/iid_argument.h"

namespace kx {

class CDrvDeviceProxy final : public CDrvProxy<CDrvDeviceProxy, IDrvDevice, KxWireDevice> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(REFIID riid, void** object) override {
        if (IsNullIid(&riid)) {
            if (object) *object = nullptr;
            return E_POINTER;
        }
        return ForwardYield(0, riid, object, InIid(riid));
    }
};

}  // namespace kx
