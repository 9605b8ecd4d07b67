// CDrvBMixerProxy: a mixer; slots 4 and 6 yield its lines.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

// Release deletes through this final type because the base destructor is not virtual.
class CDrvBMixerProxy final : public CDrvProxy<CDrvBMixerProxy, IDrvBMixer, KxWireBMixer> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(KxRecord13* record) override;
    // On success the caller owns a reference to the line and must release it.
    HRESULT STDMETHODCALLTYPE Slot4(DWORD index, IDrvBMixerLine** line) override;
    HRESULT STDMETHODCALLTYPE Slot5(IUnknown* a, IUnknown* b) override;
    // Yields a line as Slot4 does, but selects it by an object instead of an index.
    HRESULT STDMETHODCALLTYPE Slot6(IUnknown* a, IDrvBMixerLine** line) override;
    HRESULT STDMETHODCALLTYPE Slot7(IUnknown* a, IUnknown* b, DWORD value,
                                    KxRecord12 record) override;
};

}  // namespace kx
