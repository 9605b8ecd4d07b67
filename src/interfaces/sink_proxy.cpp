#include "interfaces/sink_proxy.h"

#include <string.h>

namespace kx {
namespace {

constexpr DWORD kSinkContextBytes = 16;
constexpr DWORD kValueOffset = 12;  // where the value sits in the context block

DWORD ReadPayloadU32(const void* payload, DWORD index) {
    DWORD value;
    memcpy(&value, static_cast<const BYTE*>(payload) + 4 * index, sizeof value);
    return value;
}

// A sink is any object with the COM layout, written in any language, so its slot 3 is called
// through its vtable rather than as a C++ virtual (which would assume a C++ object).
using SinkSlot3 = HRESULT(STDMETHODCALLTYPE*)(void* self, DWORD value0, DWORD value1,
                                              DWORD context);

HRESULT CallSinkSlot3(void* sink, DWORD value0, DWORD value1, DWORD context) {
    SinkSlot3 const* vtable = *static_cast<SinkSlot3 const* const*>(sink);
    return vtable[3](sink, value0, value1, context);
}

}  // namespace

DWORD KX_CDECL DispatchSinkEvent(DWORD reason, CallbackEntry* entry, void* data) {
    switch (reason) {
        case KX_CALLBACK_REGISTER:
            memcpy(static_cast<BYTE*>(data) + kValueOffset, &entry->user2, sizeof entry->user2);
            return entry->user2;
        case KX_CALLBACK_EVENT:
            return DWORD(CallSinkSlot3(reinterpret_cast<void*>(UINT_PTR(entry->user0)),
                                       ReadPayloadU32(data, 0), ReadPayloadU32(data, 1),
                                       entry->user1));
        default:
            return 0;
    }
}

HRESULT RegisterSinkWith(ICallbackManager* manager, DWORD objectId, const IID& iid,
                         IDrvEventSink* sink, DWORD value, DWORD context, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    if (!manager) return E_FAIL;
    return manager->Register(objectId, AddressOf(sink), value, context, cookie, &iid,
                             &DispatchSinkEvent, kSinkContextBytes);
}

HRESULT UnregisterSinkWith(ICallbackManager* manager, DWORD cookie) {
    if (!manager) return E_FAIL;
    return manager->Unregister(cookie);
}

}  // namespace kx
