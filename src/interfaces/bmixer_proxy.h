// CDrvBMixerProxy: a mixer; slots 4 and 6 yield its lines.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

class CDrvBMixerProxy final : public CDrvProxy<CDrvBMixerProxy, IDrvBMixer, KxWireBMixer> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(KxRecord13* record) override {
        return Forward(3, InOutBytes<sizeof(KxRecord13)>(record));
    }
    HRESULT STDMETHODCALLTYPE Slot4(DWORD index, IDrvBMixerLine** line) override {
        return ForwardYield(0, IID_IDrvBMixerLine, reinterpret_cast<void**>(line), In(index));
    }
    HRESULT STDMETHODCALLTYPE Slot5(IUnknown* a, IUnknown* b) override {
        return Forward(1, In(IdOfArgument(a)), In(IdOfArgument(b)), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot6(IUnknown* a, IDrvBMixerLine** line) override {
        return ForwardYield(2, IID_IDrvBMixerLine, reinterpret_cast<void**>(line),
                            In(IdOfArgument(a)));
    }
    HRESULT STDMETHODCALLTYPE Slot7(IUnknown* a, IUnknown* b, DWORD value,
                                    KxRecord12 record) override {
        return Forward(4, In(IdOfArgument(a)), In(IdOfArgument(b)), In(value),
                       InBytes<sizeof(KxRecord12)>(&record), Unread<4>());
    }
};

}  // namespace kx
