#include "event_recorder.h"

#include <thread>

namespace kxctl {
namespace {

const uint32_t kEventsPerStamp = 256;

}  // namespace

EventRecorder::EventRecorder(size_t contexts, EventRing* ring)
    : perContext_(contexts), ring_(ring) {}

uint64_t EventRecorder::Stamp() {
    uint32_t naps = naps_.load(std::memory_order_relaxed);
    if (ring_->Empty() || ++sinceStamp_ >= kEventsPerStamp || naps != stampNap_) {
        stamp_ = uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count());
        sinceStamp_ = 0;
        stampNap_ = naps;
    }
    return stamp_;
}

HRESULT STDMETHODCALLTYPE EventRecorder::OnEvent(DWORD value0, DWORD value1, DWORD context) {
    if (context < perContext_.size()) perContext_[context].fetch_add(1, std::memory_order_relaxed);
    if (ring_) {
        // A writer that falls behind holds the worker back (the driver then queues, and past its
        // queue drops and counts), so that everything received is printed.
        while (ring_->Full() && !abandoned_.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (ring_->Full()) {
            unprinted_.fetch_add(1, std::memory_order_relaxed);
        } else {
            ring_->Push(EventRecord{Stamp(), value0, value1, context});
        }
    }
    // Last, so that a waiter that sees the count also sees the event in the ring.
    received_.fetch_add(1, std::memory_order_release);
    return S_OK;
}

void EventRecorder::Nap() {
    naps_.fetch_add(1, std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<uint64_t> EventRecorder::perContext() const {
    std::vector<uint64_t> counts;
    // The counters are read one after another, so they form a consistent set only once no more
    // events arrive.
    for (const std::atomic<uint64_t>& c : perContext_) counts.push_back(c.load());
    return counts;
}

double EventRecorder::SecondsSinceStart() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

bool HasSinks(const TreeNode& node) {
    return node.iface->Find("RegisterSink") && node.iface->Find("UnregisterSink");
}

HRESULT RegisterSinkOn(const TreeNode& node, IDrvEventSink* sink, DWORD value, DWORD context,
                       DWORD* cookie) {
    const MethodRow* method = node.iface->Find("RegisterSink");
    if (!method) return E_NOINTERFACE;
    ArgCell cells[4];
    cells[0].pointer = sink;
    cells[1].word = value;
    cells[2].word = context;
    cells[3].pointer = cookie;
    return node.iface->ThunkOf(*method).call(node.object, cells);
}

HRESULT UnregisterSinkOn(const TreeNode& node, DWORD cookie) {
    const MethodRow* method = node.iface->Find("UnregisterSink");
    if (!method) return E_NOINTERFACE;
    ArgCell cell;
    cell.word = cookie;
    return node.iface->ThunkOf(*method).call(node.object, &cell);
}

}  // namespace kxctl
