// CDrvProfileProxy: fixed records of u32 up to 1 KiB; slot 5 yields a plain IUnknown.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

class CDrvProfileProxy final : public CDrvProxy<CDrvProfileProxy, IDrvProfile, KxWireProfile> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(DWORD values[25]) override;
    HRESULT STDMETHODCALLTYPE Slot4(DWORD a, DWORD r4[4], DWORD r16[16], DWORD* value) override;
    HRESULT STDMETHODCALLTYPE Slot5(DWORD a, DWORD b, DWORD r4[4], IUnknown** object) override;
    HRESULT STDMETHODCALLTYPE Slot6(DWORD w1, DWORD w2, DWORD w3, DWORD w4, DWORD* e,
                                    DWORD r256[256]) override;
};

}  // namespace kx
