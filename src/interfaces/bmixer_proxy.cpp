/*
 * Forwards a mixer's calls, sending interface arguments as object ids and wrapping yielded ids in
 * new line proxies. Method numbers do not follow slot order: Slot3 sends 3, while slots 4 to 6
 * send 0 to 2.
 */
#include "interfaces/bmixer_proxy.h"

namespace kx {

HRESULT STDMETHODCALLTYPE CDrvBMixerProxy::Slot3(KxRecord13* record) {
    return Forward(3, InOutBytes<sizeof(KxRecord13)>(record));
}

HRESULT STDMETHODCALLTYPE CDrvBMixerProxy::Slot4(DWORD index, IDrvBMixerLine** line) {
    return ForwardYield(0, IID_IDrvBMixerLine, reinterpret_cast<void**>(line), In(index));
}

HRESULT STDMETHODCALLTYPE CDrvBMixerProxy::Slot5(IUnknown* a, IUnknown* b) {
    return Forward(1, In(ObjectIdFromProxy(a)), In(ObjectIdFromProxy(b)), Unread<4>());
}

HRESULT STDMETHODCALLTYPE CDrvBMixerProxy::Slot6(IUnknown* a, IDrvBMixerLine** line) {
    // ForwardYield clears *line before sending, and returns E_POINTER if line itself is null.
    return ForwardYield(2, IID_IDrvBMixerLine, reinterpret_cast<void**>(line),
                        In(ObjectIdFromProxy(a)));
}

HRESULT STDMETHODCALLTYPE CDrvBMixerProxy::Slot7(IUnknown* a, IUnknown* b, DWORD value,
                                                 KxRecord12 record) {
    // The fields must keep this order, which is their order in the request.
    return Forward(4, In(ObjectIdFromProxy(a)), In(ObjectIdFromProxy(b)), In(value),
                   InBytes<sizeof(KxRecord12)>(&record), Unread<4>());
}

}  // namespace kx
