// CDrvChannelProxy: a channel. Slot7's 4108-byte request is the one fixed record too large for
// the stack, so even this fixed-length call allocates.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

using InOutChannelTriple =
    InOutMembers<&KxChannelTriple::value1, &KxChannelTriple::value2, &KxChannelTriple::flag>;

class CDrvChannelProxy final : public CDrvProxy<CDrvChannelProxy, IDrvChannel, KxWireChannel> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(KxChannelTriple* p1) override {
        return Forward(0, InOutChannelTriple(p1));
    }
    HRESULT STDMETHODCALLTYPE Slot4(KxChannelTriple* p1) override {
        return Forward(1, InOutChannelTriple(p1));
    }
    HRESULT STDMETHODCALLTYPE Slot5(DWORD p1) override { return Forward(2, In(p1), Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot6(DWORD* p1) override { return Forward(3, InOut(p1)); }
    HRESULT STDMETHODCALLTYPE Slot7(const KxChannelBlock* p1) override {
        return Forward(4, InBytes<sizeof(KxChannelBlock)>(p1), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot8() override { return Forward(5, Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot9() override { return Forward(6, Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot10() override { return Forward(7, Unread<4>()); }
};

}  // namespace kx
