// CDrvFeatureSetProxy: one fixed 532-byte record exchanged both ways.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

class CDrvFeatureSetProxy final
    : public CDrvProxy<CDrvFeatureSetProxy, IDrvFeatureSet, KxWireFeatureSet> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(DWORD values[4], DWORD* value, BYTE block[512]) override {
        return Forward(0, InOutArray<4>(values), InOut(value), InOutBytes<512>(block));
    }
};

}  // namespace kx
