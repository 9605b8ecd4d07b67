/*
 * Both methods pass their index to ForwardYield and request an IDrvDevice through the caller's
 * pointer; only the leading number differs.
 */
#include "interfaces/adapter_mgr_proxy.h"

namespace kx {

HRESULT STDMETHODCALLTYPE CDrvAdapterMgrProxy::Slot3(DWORD index, IDrvDevice** device) {
    return ForwardYield(0, IID_IDrvDevice, reinterpret_cast<void**>(device), In(index));
}

HRESULT STDMETHODCALLTYPE CDrvAdapterMgrProxy::Slot4(DWORD index, IDrvDevice** device) {
    return ForwardYield(1, IID_IDrvDevice, reinterpret_cast<void**>(device), In(index));
}

}  // namespace kx
