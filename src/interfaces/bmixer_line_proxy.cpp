/*
 * Turns each mixer line call into one wire call through Forward, which returns E_FAIL without
 * sending when the device is not open. Slots 3 to 6 send methods 0 to 3.
 */
#include "interfaces/bmixer_line_proxy.h"

namespace kx {

HRESULT STDMETHODCALLTYPE CDrvBMixerLineProxy::Slot3(KxRecord29* record) {
    return Forward(0, InOutBytes<sizeof(KxRecord29)>(record));
}

HRESULT STDMETHODCALLTYPE CDrvBMixerLineProxy::Slot4(DWORD a, KxRecord12* record) {
    return Forward(1, In(a), InOutBytes<sizeof(KxRecord12)>(record));
}

HRESULT STDMETHODCALLTYPE CDrvBMixerLineProxy::Slot5(DWORD a, KxRecord12 record) {
    // InBytes points at the by-value parameter, which lives until Forward returns.
    return Forward(2, In(a), InBytes<sizeof(KxRecord12)>(&record), Unread<4>());
}

HRESULT STDMETHODCALLTYPE CDrvBMixerLineProxy::Slot6(DWORD a, KxRecord189* record) {
    return Forward(3, In(a), InOutBytes<sizeof(KxRecord189)>(record));
}

// Wire methods 4 and 5 are never sent: this slot is method 6.
HRESULT STDMETHODCALLTYPE CDrvBMixerLineProxy::Slot9() {
    return Forward(6, Unread<4>());
}

}  // namespace kx
