#include "event_recorder.h"

#include <string.h>

namespace kxctl {

EventRecorder::EventRecorder(size_t contexts, bool keepEvents,
                             std::function<void(const Event&)> onEvent)
    : keepEvents_(keepEvents), onEvent_(std::move(onEvent)), perContext_(contexts) {}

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
    Event event{SecondsSinceStart(), value0, value1, context};
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++received_;
        if (context < perContext_.size()) {
            ++perContext_[context];
        } else {
            ++otherContexts_;
        }
        if (keepEvents_) events_.push_back(event);
    }
    arrived_.notify_all();
    if (onEvent_) onEvent_(event);
    return S_OK;
}

uint64_t EventRecorder::received() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
}

bool EventRecorder::WaitFor(uint64_t count, Clock::time_point deadline) const {
    std::unique_lock<std::mutex> hold(mutex_);
    return arrived_.wait_until(hold, deadline, [&] { return received_ >= count; });
}

std::vector<uint64_t> EventRecorder::perContext() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return perContext_;
}

std::vector<EventRecorder::Event> EventRecorder::events() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
}

double EventRecorder::SecondsSinceStart() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

namespace {

template <class Source>
Source* As(const TreeNode& node) {
    return static_cast<Source*>(node.object);
}

}  // namespace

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
