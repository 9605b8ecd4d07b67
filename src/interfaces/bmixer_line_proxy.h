// CDrvBMixerLineProxy: a mixer line, with notification sinks.
#pragma once

#include "interfaces/sink_proxy.h"

namespace kx {

class CDrvBMixerLineProxy final
    : public CSinkProxy<CDrvBMixerLineProxy, IDrvBMixerLine, KxWireBMixerLine> {
  public:
    using CSinkProxy::CSinkProxy;

    HRESULT STDMETHODCALLTYPE Slot3(KxRecord29* record) override {
        return Forward(0, InOutBytes<sizeof(KxRecord29)>(record));
    }
    HRESULT STDMETHODCALLTYPE Slot4(DWORD a, KxRecord12* record) override {
        return Forward(1, In(a), InOutBytes<sizeof(KxRecord12)>(record));
    }
    HRESULT STDMETHODCALLTYPE Slot5(DWORD a, KxRecord12 record) override {
        return Forward(2, In(a), InBytes<sizeof(KxRecord12)>(&record), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot6(DWORD a, KxRecord189* record) override {
        return Forward(3, In(a), InOutBytes<sizeof(KxRecord189)>(record));
    }
    // Wire methods 4 and 5 are never sent: this slot is method 6.
    HRESULT STDMETHODCALLTYPE Slot9() override { return Forward(6, Unread<4>()); }
};

}  // namespace kx
