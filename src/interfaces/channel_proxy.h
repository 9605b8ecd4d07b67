// CDrvChannelProxy: a channel. Slot7's 4108-byte request is the one fixed record too large for
// the stack, so even this fixed-length call allocates.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

// The triple's three fields, 9 bytes: sent, then overwritten. The record's padding neither
// travels nor is touched.
struct InOutChannelTriple : FixedField<9, 9> {
    explicit InOutChannelTriple(KxChannelTriple* p) : target(p) {}
    bool Valid() const { return target != nullptr; }
    void Put(WireWriter& w) const {
        w.U32(target->value1);
        w.U32(target->value2);
        w.U8(target->flag);
    }
    void Take(WireReader& r) const {
        target->value1 = r.U32();
        target->value2 = r.U32();
        target->flag = r.U8();
    }
    KxChannelTriple* target;
};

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
