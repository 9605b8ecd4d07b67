// CDrvCorvelProxy: one general exchange of caller-sized byte blocks, notification sinks.
#pragma once

#include "interfaces/sink_proxy.h"

namespace kx {

class CDrvCorvelProxy final : public CSinkProxy<CDrvCorvelProxy, IDrvCorvel, KxWireCorvel> {
  public:
    using CSinkProxy::CSinkProxy;

    HRESULT STDMETHODCALLTYPE Slot3(DWORD p1, DWORD inputCount, const BYTE* input, DWORD bothCount,
                                    BYTE* both) override {
        return Forward(0, In(p1), CountedBytesIn(inputCount, input),
                       CountedBytesInOut(bothCount, both));
    }
};

}  // namespace kx
