// The worker: one fetch outstanding at a time on a device handle of its own, each accepted
// block dispatched record by record, then the reclaim and marking passes. It ends when a fetch
// fails, which the driver does once the stop message has arrived, or when its manager was
// stopped or destroyed from one of its own callbacks.
#include "callback/event_loop.h"

#include "callback/callback_manager.h"
#include "callback/event_block.h"
#include "callback/race_annotations.h"
#include "callback/worker_kit.h"
#include "transport/wire_call.h"

namespace kx {
namespace {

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

DWORD WINAPI RunEventLoop(LPVOID parameter) {
    auto* manager = static_cast<ICallbackManager*>(parameter);
    const DWORD code = DWORD(manager->EventLoop());
    static_cast<CCallbackManagerProxy*>(manager)->LeaveAsWorker();  // may free the object
    return LeaveModuleThread(code);
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::EventLoop() {
    std::unique_ptr<WorkerKit> kit;
    {
        MonitorHold hold(life_);
        kit = std::move(kit_);
    }
    HRESULT hr = S_OK;
    if (!kit) {  // run other than by Start's worker
        kit.reset(new (std::nothrow) WorkerKit);
        hr = kit ? kit->Open() : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        __atomic_store_n(&dispatchingThread_, GetCurrentThreadId(), __ATOMIC_RELEASE);
        const Target fetch{kit->device->get(), KxWireCallbackManager, objectId_};
        BYTE* events = kit->events.data();
        DWORD count = 0;  // after a rejected block, the driver's count goes back with the next
        while (!WorkerShouldEnd()) {
            DWORD size = kEventBufferBytes;  // sent as the capacity, replaced by the block's size
            HRESULT fetched = Call(fetch, kFetchMethod, InOut(&count), InOut(&size),
                                   EventBlockInto(events, kEventBufferBytes, &size));
            if (FAILED(fetched)) break;
            if (!IsAcceptedBlock(events, size, kEventBufferBytes, CallbackManagerId)) continue;
            WalkEventRecords(events, size, count, [this](DWORD cookie, const BYTE* payload) {
                DispatchEvent(cookie, payload);
            });
            count = 0;
            if (WorkerShouldEnd()) break;
            ReclaimEntries();
            MarkEntries();
        }
    }
    kit.reset();
    EndWorker();
    return hr;
}

// Unregister waits for a callback of its own cookie under way. The cookie is published before
// CanDispatch takes the registration mutex, which Unregister also takes to make its entry
// unsettled: an Unregister that came first has the entry refused; one that came after finds
// the cookie here and waits. No lock and no atomic read-modify-write is made per event: the
// lock is taken only to wake an Unregister that waits, and the waiter pays for the order
// between the worker's clearing of the cookie and its look at the waiters.
inline void CCallbackManagerProxy::DispatchEvent(DWORD cookie, const BYTE* payload) {
    if (__atomic_load_n(&dying_, __ATOMIC_ACQUIRE)) return;
    __atomic_store_n(&dispatchingCookie_, cookie, __ATOMIC_RELEASE);
    if (CallbackEntry* entry = CanDispatch(cookie)) {
        entry->callback(KX_CALLBACK_EVENT, entry, const_cast<BYTE*>(payload));
    }
    KX_HAPPENS_BEFORE(&dispatchingCookie_);  // the callback, before the Unregister goes on
    __atomic_store_n(&dispatchingCookie_, 0, __ATOMIC_RELEASE);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (__atomic_load_n(&awaitingDispatch_, __ATOMIC_RELAXED) == 0) return;
    MonitorHold hold(life_);
    life_.WakeAll();
}

// On the worker itself (a callback unregistering) nothing is waited for.
void CCallbackManagerProxy::AwaitDispatchOf(DWORD cookie) {
    MonitorHold hold(life_);
    __atomic_add_fetch(&awaitingDispatch_, 1, __ATOMIC_SEQ_CST);
    // The worker has either cleared the cookie where this thread sees it, or sees the waiter.
    FlushProcessWriteBuffers();
    while (__atomic_load_n(&dispatchingCookie_, __ATOMIC_SEQ_CST) == cookie &&
           __atomic_load_n(&dispatchingThread_, __ATOMIC_ACQUIRE) != GetCurrentThreadId()) {
        hold.Wait();
    }
    KX_HAPPENS_AFTER(&dispatchingCookie_);
    __atomic_sub_fetch(&awaitingDispatch_, 1, __ATOMIC_SEQ_CST);
}

}  // namespace kx
