// CDrvDeviceProxy: an adapter device; its one method yields an object of the caller's IID.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

class CDrvDeviceProxy final : public CDrvProxy<CDrvDeviceProxy, IDrvDevice, KxWireDevice> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(REFIID riid, void** object) override;
};

}  // namespace kx
