// CDrvProfileProxy: fixed records of u32 up to 1 KiB; slot 5 yields a plain IUnknown.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

class CDrvProfileProxy final : public CDrvProxy<CDrvProfileProxy, IDrvProfile, KxWireProfile> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(DWORD values[25]) override {
        return Forward(0, InOutArray<25>(values));
    }
    HRESULT STDMETHODCALLTYPE Slot4(DWORD a, DWORD r4[4], DWORD r16[16], DWORD* value) override {
        return Forward(1, In(a), InOutArray<4>(r4), InOutArray<16>(r16), Out(value));
    }
    // r4 comes back from the reply before its hr decides whether there is an object.
    HRESULT STDMETHODCALLTYPE Slot5(DWORD a, DWORD b, DWORD r4[4], IUnknown** object) override {
        return ForwardYield(2, IID_IUnknown, reinterpret_cast<void**>(object), In(a), In(b),
                            InOutArray<4>(r4));
    }
    HRESULT STDMETHODCALLTYPE Slot6(DWORD w1, DWORD w2, DWORD w3, DWORD w4, DWORD* e,
                                    DWORD r256[256]) override {
        return Forward(3, In(w1), In(w2), In(w3), In(w4), InOut(e), InOutArray<256>(r256));
    }
};

}  // namespace kx
