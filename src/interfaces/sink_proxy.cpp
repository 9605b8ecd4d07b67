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

}  // namespace

DWORD KX_CDECL DispatchSinkEvent(DWORD reason, CallbackEntry* entry, void* data) {
    switch (reason) {
        case KX_CALLBACK_REGISTER:
            memcpy(static_cast<BYTE*>(data) + kValueOffset, &entry->user2, sizeof entry->user2);
            return entry->user2;
        case KX_CALLBACK_EVENT: {
            auto* sink = reinterpret_cast<IDrvEventSink*>(UINT_PTR(entry->user0));
            return DWORD(
                sink->OnEvent(ReadPayloadU32(data, 0), ReadPayloadU32(data, 1), entry->user1));
        }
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
