/*
 * Sends one value and two counted blocks in one call; just the second block is written back.
 */
#include "interfaces/corvel_proxy.h"

namespace kx {

HRESULT STDMETHODCALLTYPE CDrvCorvelProxy::Slot3(DWORD p1, DWORD inputCount, const BYTE* input,
                                                 DWORD bothCount, BYTE* both) {
    return Forward(0, In(p1), CountedBytesIn(inputCount, input),
                   CountedBytesInOut(bothCount, both));
}

}  // namespace kx
