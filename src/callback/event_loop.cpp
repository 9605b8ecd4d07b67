// The worker: one fetch outstanding at a time on a device handle of its own, each accepted
// block dispatched record by record, then the reclaim pass. It ends once its manager has
// stopped (the driver fails the held fetch after the stop message), or when the driver is gone;
// it pauses between answers that carry nothing, or fail, one after another.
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
    // May free the object; what it gives back is the last the thread holds of the module.
    const HMODULE held = static_cast<CCallbackManagerProxy*>(manager)->LeaveAsWorker();
    return LeaveModuleThread(code, held);
}

namespace {

// A fetch answered at once with nothing, or failed, again and again must not spin: after the
// first, each pause doubles, up to a ceiling. A stop ends a pause.
constexpr DWORD kLongestPauseMs = 64;
// Failed fetches in a row before the worker stops its manager.
constexpr DWORD kFetchAttempts = 6;

DWORD PauseAfter(DWORD inARow) {
    if (inARow < 2) return 0;
    return inARow - 2 >= 6 ? kLongestPauseMs : DWORD(1) << (inARow - 2);
}

}  // namespace

// The worker ends before a fetch once its manager has stopped, and at the first answer after
// a stop, whatever the answer.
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
        const Target fetch{kit->device->get(), KxWireCallbackManager, objectId_};
        BYTE* events = kit->events.data();
        DWORD count = 0;  // after a rejected block, the driver's count goes back with the next
        DWORD failed = 0, empty = 0;  // answers in a row that failed, that carried nothing
        while (Running()) {
            DWORD size = kEventBufferBytes;  // sent as the capacity, replaced by the block's size
            HRESULT fetched = Call(fetch, KxManagerFetch, InOut(&count), InOut(&size),
                                   EventBlockInto(events, kEventBufferBytes, &size));
            if (!Running()) break;
            if (FAILED(fetched)) {
                if (IsDriverGone(fetched) || ++failed == kFetchAttempts) {
                    DriverLost();
                    break;
                }
                PauseFetching(PauseAfter(failed + 1));
                continue;
            }
            failed = 0;
            DWORD delivered = 0;
            if (IsAcceptedBlock(events, size, kEventBufferBytes, CallbackManagerId)) {
                delivered = DispatchBlock(events, size, count);
                count = 0;
                if (!Running()) break;
                ReclaimEntries();
            }
            empty = delivered ? 0 : empty + 1;
            PauseFetching(PauseAfter(empty));
        }
    }
    kit.reset();
    return hr;
}

// Unregister waits for a callback of its own cookie under way, and only for that. The worker
// publishes a record's cookie before it looks at the entry's ready flag, and Unregister clears
// the flag before it looks at the published cookie, all four in one sequential order: either
// the worker finds the entry refused, or Unregister finds the cookie and waits until the worker
// publishes another. One exchange both publishes a cookie and ends the previous one's turn,
// handing back the waiter flag an Unregister may have set in it; records in a row for the same
// cookie share one, since a waiter for it may as well wait for the next. No lock is taken per
// record.
DWORD CCallbackManagerProxy::DispatchBlock(const BYTE* block, DWORD size, DWORD count) {
    dispatchingThread_.store(GetCurrentThreadId(), std::memory_order_relaxed);
    DWORD published = 0, walked = 0;
    WalkEventRecords(block, size, count, [&](DWORD cookie, const BYTE* payload) {
        ++walked;
        if (!Running()) return;  // stopped or destroyed by an earlier callback of the block
        if (cookie != published) PublishDispatch(published = cookie);
        CallbackEntry* entry = CanDispatch(cookie);
        // A client's own callback may have cleared the field from an earlier event.
        if (CallbackProc callback = entry ? entry->callback : nullptr) {
            callback(KX_CALLBACK_EVENT, entry, const_cast<BYTE*>(payload));
        }
    });
    PublishDispatch(0);
    return walked;
}

void CCallbackManagerProxy::PublishDispatch(DWORD cookie) {
    KX_HAPPENS_BEFORE(&dispatching_);  // the callback that ends, before the Unregister goes on
    if ((dispatching_.exchange(cookie) & kDispatchWaiter) == 0) return;
    MonitorHold hold(life_);
    life_.WakeAll();
}

// On the worker itself (a callback unregistering) nothing is waited for.
void CCallbackManagerProxy::AwaitDispatchOf(DWORD cookie) {
    if (dispatchingThread_.load(std::memory_order_relaxed) != GetCurrentThreadId()) {
        DWORD seen = dispatching_.load();
        while (seen == cookie &&
               !dispatching_.compare_exchange_weak(seen, cookie | kDispatchWaiter)) {
        }
        if ((seen & ~kDispatchWaiter) == cookie) {
            MonitorHold hold(life_);
            while (dispatching_.load() == (cookie | kDispatchWaiter)) life_.Wait();
        }
    }
    KX_HAPPENS_AFTER(&dispatching_);
}

}  // namespace kx
