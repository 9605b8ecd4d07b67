#include "proxy/unknown_proxy.h"

#include <stdlib.h>

namespace kx {

ULONG STDMETHODCALLTYPE CUnknownProxy::Release() {
    RemoteRelease(hDevice.get(), objectId, iid);
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) {
        const DWORD id = objectId;  // the object is gone before the destruction's end
        DestructionBegun(id);
        DeletingDestructor(1);
        DestructionEnded(id);
    }
    return count;
}

void* STDMETHODCALLTYPE CUnknownProxy::DeletingDestructor(DWORD flags) {
    this->~CUnknownProxy();
    if (flags & 1) ::operator delete(this);
    return this;
}

}  // namespace kx
