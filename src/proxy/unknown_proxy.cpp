#include "proxy/unknown_proxy.h"

#include <stdlib.h>

namespace kx {

ULONG STDMETHODCALLTYPE CUnknownProxy::Release() {
    RemoteRelease(hDevice.get(), objectId, iid);
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) DeletingDestructor(1);  // it holds no other proxy
    return count;
}

void* STDMETHODCALLTYPE CUnknownProxy::DeletingDestructor(DWORD flags) {
    this->~CUnknownProxy();
    if (flags & 1) ::operator delete(this);
    return this;
}

}  // namespace kx
