// CDrvChannelMgrProxy: a channel manager; Slot3 yields a channel. Its records end in a byte,
// so Slot3's out address and object id sit at odd offsets.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

class CDrvChannelMgrProxy final
    : public CDrvProxy<CDrvChannelMgrProxy, IDrvChannelMgr, KxWireChannelMgr> {
  public:
    using CDrvProxy::CDrvProxy;

    // The record is copied back before the hr decides about the channel.
    HRESULT STDMETHODCALLTYPE Slot3(KxChannelRecord* p1, IDrvChannel** channel) override {
        return ForwardYield(0, IID_IDrvChannel, reinterpret_cast<void**>(channel),
                            InOutBytes<sizeof(KxChannelRecord)>(p1));
    }
    HRESULT STDMETHODCALLTYPE Slot4(DWORD p1[13]) override {
        return Forward(1, InOutArray<13>(p1));
    }
};

}  // namespace kx
