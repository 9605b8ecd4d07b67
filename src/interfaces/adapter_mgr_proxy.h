// CDrvAdapterMgrProxy: the root object; both its methods yield an IDrvDevice.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

class CDrvAdapterMgrProxy final
    : public CDrvProxy<CDrvAdapterMgrProxy, IDrvAdapterMgr, KxWireAdapterMgr> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(DWORD index, IDrvDevice** device) override {
        return ForwardYield(0, IID_IDrvDevice, reinterpret_cast<void**>(device), In(index));
    }
    HRESULT STDMETHODCALLTYPE Slot4(DWORD index, IDrvDevice** device) override {
        return ForwardYield(1, IID_IDrvDevice, reinterpret_cast<void**>(device), In(index));
    }
};

}  // namespace kx
