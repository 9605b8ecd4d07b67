/*
 * Takes events on the server's worker thread and lets another thread learn of them through atomic
 * counters, without locks. OnEvent updates the counts, and WaitFor polls the total until it
 * reaches a number or a deadline passes. The functions at the end attach a sink to a tree node and
 * detach it, choosing the interface by its name.
 */
#include "event_recorder.h"

#include <string.h>

#include <thread>

namespace kxctl {

// The counters get their final number here, since a vector of atomics cannot be resized later.
EventRecorder::EventRecorder(size_t contexts, std::function<void(const Event&)> onEvent)
    : onEvent_(std::move(onEvent)), perContext_(contexts) {}

HRESULT STDMETHODCALLTYPE EventRecorder::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE EventRecorder::OnEvent(DWORD value0, DWORD value1, DWORD context) {
    // A context outside the range still adds to the total, so the counts per context may sum to
    // less than received().
    if (context < perContext_.size()) perContext_[context].fetch_add(1, std::memory_order_relaxed);
    if (onEvent_) onEvent_(Event{SecondsSinceStart(), value0, value1, context});
    // Last, so that a waiter that sees the count also sees what was printed for it.
    received_.fetch_add(1, std::memory_order_release);
    return S_OK;
}

bool EventRecorder::WaitFor(uint64_t count, Clock::time_point deadline) const {
    // The count is tested before the clock, so events that are already there give true even when
    // the deadline has passed.
    while (received() < count) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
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

namespace {

// The cast is unchecked: the caller must have compared the interface name first.
template <class Source>
Source* As(const TreeNode& node) {
    return static_cast<Source*>(node.object);
}

}  // namespace

// These three names must match those in the two functions below; a node accepted here but unknown
// there would get E_NOINTERFACE.
bool HasSinks(const TreeNode& node) {
    return strcmp(node.iface->name, "IDrvBMixerLine") == 0 ||
           strcmp(node.iface->name, "IDrvRemote") == 0 ||
           strcmp(node.iface->name, "IDrvCorvel") == 0;
}

HRESULT RegisterSinkOn(const TreeNode& node, IDrvEventSink* sink, DWORD value, DWORD context,
                       DWORD* cookie) {
    const char* name = node.iface->name;
    if (strcmp(name, "IDrvBMixerLine") == 0) {
        return As<IDrvBMixerLine>(node)->RegisterSink(sink, value, context, cookie);
    }
    if (strcmp(name, "IDrvRemote") == 0) {
        return As<IDrvRemote>(node)->RegisterSink(sink, value, context, cookie);
    }
    if (strcmp(name, "IDrvCorvel") == 0) {
        return As<IDrvCorvel>(node)->RegisterSink(sink, value, context, cookie);
    }
    return E_NOINTERFACE;
}

HRESULT UnregisterSinkOn(const TreeNode& node, DWORD cookie) {
    const char* name = node.iface->name;
    if (strcmp(name, "IDrvBMixerLine") == 0)
        return As<IDrvBMixerLine>(node)->UnregisterSink(cookie);
    if (strcmp(name, "IDrvRemote") == 0) return As<IDrvRemote>(node)->UnregisterSink(cookie);
    if (strcmp(name, "IDrvCorvel") == 0) return As<IDrvCorvel>(node)->UnregisterSink(cookie);
    return E_NOINTERFACE;
}

}  // namespace kxctl
