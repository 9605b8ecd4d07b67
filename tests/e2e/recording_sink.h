// A client's notification sink that records what the server hands it, from which thread, and
// lets the test wait for a number of events with a deadline (no sleeps).
#pragma once

#include <kestrix/kestrix.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kxe2e {

struct SinkEvent {
    DWORD value0;  // what changed
    DWORD value1;  // its detail
    DWORD context;
    std::thread::id thread;
};

class RecordingSink final : public IDrvEventSink {
  public:
    // Long enough for any event the driver has queued to reach the worker; only a lost event
    // ever waits it out.
    static constexpr std::chrono::seconds kDeadline{20};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        std::lock_guard<std::mutex> hold(mutex_);
        ++unknownCalls_;
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        std::lock_guard<std::mutex> hold(mutex_);
        ++unknownCalls_;
        return 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        std::lock_guard<std::mutex> hold(mutex_);
        ++unknownCalls_;
        return 1;
    }
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD value0, DWORD value1, DWORD context) override {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.push_back(SinkEvent{value0, value1, context, std::this_thread::get_id()});
        arrived_.notify_all();
        return S_OK;
    }

    // True once at least `count` events have arrived; false at the deadline.
    bool WaitFor(size_t count, std::chrono::milliseconds deadline = kDeadline) {
        std::unique_lock<std::mutex> hold(mutex_);
        return arrived_.wait_for(hold, deadline, [&] { return events_.size() >= count; });
    }
    std::vector<SinkEvent> Events() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_.size();
    }
    // The server neither queries a sink nor counts references to it.
    int UnknownCalls() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return unknownCalls_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<SinkEvent> events_;
    int unknownCalls_ = 0;
};

}  // namespace kxe2e
