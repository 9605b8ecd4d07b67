/*
 * Forwards a profile's fixed-size arrays, where each template count must equal the parameter's
 * bound, since the compiler sees plain pointers.
 */
#include "interfaces/profile_proxy.h"

namespace kx {

HRESULT STDMETHODCALLTYPE CDrvProfileProxy::Slot3(DWORD values[25]) {
    return Forward(0, InOutArray<25>(values));
}

HRESULT STDMETHODCALLTYPE CDrvProfileProxy::Slot4(DWORD a, DWORD r4[4], DWORD r16[16],
                                                  DWORD* value) {
    // Both arrays are sent and overwritten, while value is filled from the reply alone.
    return Forward(1, In(a), InOutArray<4>(r4), InOutArray<16>(r16), Out(value));
}

// r4 comes back from the reply before its hr decides whether there is an object.
HRESULT STDMETHODCALLTYPE CDrvProfileProxy::Slot5(DWORD a, DWORD b, DWORD r4[4],
                                                  IUnknown** object) {
    return ForwardYield(2, IID_IUnknown, reinterpret_cast<void**>(object), In(a), In(b),
                        InOutArray<4>(r4));
}

HRESULT STDMETHODCALLTYPE CDrvProfileProxy::Slot6(DWORD w1, DWORD w2, DWORD w3, DWORD w4, DWORD* e,
                                                  DWORD r256[256]) {
    // The fields carry 16 + 4 + 1024 = 1044 bytes out and 4 + 1024 = 1028 back.
    return Forward(3, In(w1), In(w2), In(w3), In(w4), InOut(e), InOutArray<256>(r256));
}

}  // namespace kx
