// The worker: one fetch outstanding at a time on a device handle of its own, each accepted
// block dispatched record by record, then the reclaim and marking passes. It ends when a fetch
// fails, which the driver does once the stop message has arrived.
#include "callback/event_loop.h"

#include "callback/callback_manager.h"
#include "callback/event_block.h"
#include "transport/driver_device.h"
#include "transport/global_buffer.h"
#include "transport/wire_call.h"

namespace kx {
namespace {

constexpr DWORD kFetchMethod = 3;

// The fetch's block: capacity zero bytes out; of the size bytes the reply names, at most
// capacity come back into the event buffer. size is read when the reply is taken, after the
// field before this one has stored it.
struct EventBlockInto : VariableRecord {
    EventBlockInto(BYTE* buffer, DWORD capacity, const DWORD* size)
        : buffer(buffer), capacity(capacity), size(size) {}
    ULONGLONG RequestBytes() const { return capacity; }
    ULONGLONG ReplyBytes() const { return capacity; }
    bool Valid() const { return buffer != nullptr; }
    void Put(WireWriter& w) const { w.Zeros(capacity); }
    void Take(WireReader& r) const { r.Bytes(buffer, *size < capacity ? *size : capacity); }
    BYTE* buffer;
    DWORD capacity;
    const DWORD* size;
};

}  // namespace

DWORD WINAPI RunEventLoop(LPVOID manager) {
    return DWORD(static_cast<ICallbackManager*>(manager)->EventLoop());
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::EventLoop() {
    GlobalBuffer events(kEventBufferBytes);
    if (!events) return E_OUTOFMEMORY;
    ScopedDevice device;
    if (!device.valid()) return E_FAIL;
    const Target fetch{device.get(), KxWireCallbackManager, objectId};

    DWORD count = 0;  // after a rejected block, the driver's count goes back with the next fetch
    for (;;) {
        DWORD size = kEventBufferBytes;  // sent as the capacity, replaced by the block's size
        HRESULT hr = Call(fetch, kFetchMethod, InOut(&count), InOut(&size),
                          EventBlockInto(events.data(), kEventBufferBytes, &size));
        if (FAILED(hr)) break;
        if (!IsAcceptedBlock(events.data(), size, kEventBufferBytes, CallbackManagerId)) continue;
        WalkEventRecords(events.data(), size, count, [this](DWORD cookie, const BYTE* payload) {
            LockHold call(dispatching);
            if (CallbackEntry* entry = CanDispatch(cookie)) {
                entry->callback(KX_CALLBACK_EVENT, entry, const_cast<BYTE*>(payload));
            }
        });
        count = 0;
        ReclaimEntries();
        MarkEntries();
    }
    return S_OK;
}

}  // namespace kx
