/*
 * Passes events from the server's thread to the window's through a locked queue. OnEvent posts a
 * message only while posted_ is false, and Take clears it, so the window must answer each message
 * with Take or no further one comes.
 */
#include "event_sink.h"

namespace kxpanel {

EventSink::EventSink() {
    InitializeCriticalSection(&lock_);
}

EventSink::~EventSink() {
    DeleteCriticalSection(&lock_);
}

void EventSink::Attach(HWND window, UINT message) {
    EnterCriticalSection(&lock_);
    window_ = window;
    message_ = message;
    // A message posted to an earlier window must not hold back the first one to this window.
    posted_ = false;
    LeaveCriticalSection(&lock_);
}

void EventSink::Detach() {
    EnterCriticalSection(&lock_);
    window_ = nullptr;
    queue_.clear();
    lost_ = 0;
    LeaveCriticalSection(&lock_);
}

void EventSink::Take(std::vector<PanelEvent>* events, size_t* lost) {
    events->clear();
    EnterCriticalSection(&lock_);
    // Swapping keeps the lock short. The caller's vector was emptied first, or its old events
    // would return to the queue.
    events->swap(queue_);
    *lost = lost_;
    lost_ = 0;
    posted_ = false;
    LeaveCriticalSection(&lock_);
}

HRESULT STDMETHODCALLTYPE EventSink::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE EventSink::OnEvent(DWORD value0, DWORD value1, DWORD context) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    EnterCriticalSection(&lock_);
    if (window_) {
        if (queue_.size() < kMaxQueued) {
            queue_.push_back(PanelEvent{now, value0, value1, context});
        } else {
            ++lost_;
        }
        // PostMessage never waits for the UI thread, so it may be called under the lock; doing
        // so is what makes Detach final.
        if (!posted_) posted_ = PostMessageW(window_, message_, 0, 0) != FALSE;
    }
    LeaveCriticalSection(&lock_);
    return S_OK;
}

}  // namespace kxpanel
