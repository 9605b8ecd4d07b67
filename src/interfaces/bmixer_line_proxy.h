// CDrvBMixerLineProxy: a mixer line, with notification sinks.
#pragma once

#include "interfaces/sink_proxy.h"

namespace kx {

// The inherited constructor also fetches the callback manager, and RegisterSink and UnregisterSink
// come from the base, so just the record calls are declared here.
class CDrvBMixerLineProxy final
    : public CSinkProxy<CDrvBMixerLineProxy, IDrvBMixerLine, KxWireBMixerLine> {
  public:
    using CSinkProxy::CSinkProxy;

    HRESULT STDMETHODCALLTYPE Slot3(KxRecord29* record) override;
    HRESULT STDMETHODCALLTYPE Slot4(DWORD a, KxRecord12* record) override;
    // Passed by value, so the caller's record is never changed.
    HRESULT STDMETHODCALLTYPE Slot5(DWORD a, KxRecord12 record) override;
    HRESULT STDMETHODCALLTYPE Slot6(DWORD a, KxRecord189* record) override;
    HRESULT STDMETHODCALLTYPE Slot9() override;
};

}  // namespace kx
