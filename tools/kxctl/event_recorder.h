// kxctl's event sink: an object with the sink layout of the client header whose OnEvent, called
// on the server's worker thread, counts the event per context and, when the watch prints events,
// hands it to the writer through a ring.
#ifndef KXCTL_EVENT_RECORDER_H
#define KXCTL_EVENT_RECORDER_H

#include <kestrix/kestrix.h>
#include <kestrix/com_ref.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "event_ring.h"
#include "object_tree.h"

namespace kxctl {

class EventRecorder : public kestrix::EventSinkBase {
  public:
    using Clock = std::chrono::steady_clock;

    // `contexts`: contexts are indexes below it, counted apart; `ring`: where events go for
    // printing (null: counted only).
    explicit EventRecorder(size_t contexts = 0, EventRing* ring = nullptr);

    // The server takes no reference to a sink; the recorder lives on its creator's stack and
    // counts nothing.
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD value0, DWORD value1, DWORD context) override;

    uint64_t received() const { return received_.load(std::memory_order_acquire); }
    // Events received but never handed to the writer: those that came after Abandon.
    uint64_t unprinted() const { return unprinted_.load(std::memory_order_acquire); }
    // From now on a full ring drops events (counted as unprinted) instead of waiting for room:
    // the writer is gone or the watch is ending.
    void Abandon() { abandoned_.store(true, std::memory_order_release); }

    // Polls until `count` events have arrived (true) or `deadline` or `stop()` comes first.
    template <class Stop>
    bool WaitFor(uint64_t count, Clock::time_point deadline, Stop stop) {
        while (received() < count) {
            if (Clock::now() >= deadline || stop()) return false;
            Nap();
        }
        return true;
    }
    bool WaitFor(uint64_t count, Clock::time_point deadline) {
        return WaitFor(count, deadline, [] { return false; });
    }
    // Polls until `deadline` or `stop()`.
    template <class Stop>
    void WaitUntil(Clock::time_point deadline, Stop stop) {
        while (Clock::now() < deadline && !stop()) Nap();
    }

    std::vector<uint64_t> perContext() const;
    double SecondsSinceStart() const;

  private:
    void Nap();
    uint64_t Stamp();

    const Clock::time_point start_ = Clock::now();
    // The sink only counts, so an event costs the worker no lock and wakes no one: a waiter
    // polls. Memory stays the same however many events arrive.
    std::atomic<uint64_t> received_{0};
    std::vector<std::atomic<uint64_t>> perContext_;
    EventRing* const ring_;
    std::atomic<bool> abandoned_{false};
    std::atomic<uint64_t> unprinted_{0};
    // The clock is read for a block of events, not for each: when the writer has caught up
    // (a new block begins), after kEventsPerStamp events, or when a waiter's nap marked a new
    // millisecond.
    std::atomic<uint32_t> naps_{0};
    uint32_t stampNap_ = 0;
    uint32_t sinceStamp_ = 0;
    uint64_t stamp_ = 0;
};

// RegisterSink / UnregisterSink of a node whose interface has them (through its method rows);
// E_NOINTERFACE for any other.
HRESULT RegisterSinkOn(const TreeNode& node, IDrvEventSink* sink, DWORD value, DWORD context,
                       DWORD* cookie);
HRESULT UnregisterSinkOn(const TreeNode& node, DWORD cookie);
bool HasSinks(const TreeNode& node);

}  // namespace kxctl

#endif
