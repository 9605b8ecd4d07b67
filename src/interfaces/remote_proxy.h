// CDrvRemoteProxy: a u32 to read, a caller-sized byte block both ways, notification sinks.
#pragma once

#include "interfaces/sink_proxy.h"

namespace kx {

class CDrvRemoteProxy final : public CSinkProxy<CDrvRemoteProxy, IDrvRemote, KxWireRemote> {
  public:
    using CSinkProxy::CSinkProxy;

    HRESULT STDMETHODCALLTYPE Slot3(DWORD* value) override { return Forward(0, Out(value)); }
    HRESULT STDMETHODCALLTYPE Slot4(DWORD count, BYTE* bytes) override {
        return Forward(1, CountedBytesInOut(count, bytes));
    }
};

}  // namespace kx
