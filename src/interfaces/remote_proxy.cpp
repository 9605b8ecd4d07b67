/*
 * Reads one value, or exchanges a block whose size the caller gives in count.
 */
#include "interfaces/remote_proxy.h"

namespace kx {

HRESULT STDMETHODCALLTYPE CDrvRemoteProxy::Slot3(DWORD* value) {
    return Forward(0, Out(value));
}

HRESULT STDMETHODCALLTYPE CDrvRemoteProxy::Slot4(DWORD count, BYTE* bytes) {
    return Forward(1, CountedBytesInOut(count, bytes));
}

}  // namespace kx
