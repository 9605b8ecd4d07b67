#include "interfaces/device_proxy.h"

namespace kx {

HRESULT STDMETHODCALLTYPE CDrvDeviceProxy::Slot3(REFIID riid, void** object) {
    return ForwardYield(0, riid, object, InIid(riid));
}

}  // namespace kx
