/*
 * Rejects a null IID before anything is sent, still clearing the caller's output pointer if there
 * is one.
 */
#include "interfaces/device_proxy.h"

#include "proxy/iid_argument.h"

namespace kx {

HRESULT STDMETHODCALLTYPE CDrvDeviceProxy::Slot3(REFIID riid, void** object) {
    if (IsNullIid(&riid)) {
        if (object) *object = nullptr;
        return E_POINTER;
    }
    return ForwardYield(0, riid, object, InIid(riid));
}

}  // namespace kx
