#include "adapter_session.h"

#include <objbase.h>

#include "event_sink.h"

namespace kxpanel {
namespace {

// The three interfaces with sink methods have them at different slots: one call site each.
HRESULT Register(const AdapterTree& tree, int node, IDrvEventSink* sink, DWORD* cookie) {
    DWORD context = DWORD(node);  // comes back with every event: its source
    switch (tree.nodes()[node].kind) {
        case NodeKind::kMixerLine:
            return tree.As<IDrvBMixerLine>(node)->RegisterSink(sink, context, context, cookie);
        case NodeKind::kRemote:
            return tree.As<IDrvRemote>(node)->RegisterSink(sink, context, context, cookie);
        case NodeKind::kCorvel:
            return tree.As<IDrvCorvel>(node)->RegisterSink(sink, context, context, cookie);
        default:
            return S_FALSE;  // not a source of events
    }
}

HRESULT Unregister(const AdapterTree& tree, int node, DWORD cookie) {
    switch (tree.nodes()[node].kind) {
        case NodeKind::kMixerLine:
            return tree.As<IDrvBMixerLine>(node)->UnregisterSink(cookie);
        case NodeKind::kRemote:
            return tree.As<IDrvRemote>(node)->UnregisterSink(cookie);
        case NodeKind::kCorvel:
            return tree.As<IDrvCorvel>(node)->UnregisterSink(cookie);
        default:
            return E_NOINTERFACE;
    }
}

}  // namespace

HRESULT AdapterSession::Open() {
    Close();
    void* object = nullptr;
    HRESULT hr =
        CoCreateInstance(CLSID_Kestrix, nullptr, CLSCTX_INPROC_SERVER, IID_IDrvAdapterMgr, &object);
    if (FAILED(hr)) return hr;
    adapter_ = static_cast<IDrvAdapterMgr*>(object);
    tree_.Walk(adapter_);
    hr = RegisterSinks();
    if (FAILED(hr)) Close();
    return hr;
}

HRESULT AdapterSession::RegisterSinks() {
    for (int node = 0; node < int(tree_.nodes().size()); ++node) {
        DWORD cookie = 0;
        HRESULT hr = Register(tree_, node, sink_, &cookie);
        if (FAILED(hr)) return hr;
        if (hr == S_OK) cookies_.push_back(Registration{node, cookie});
    }
    return S_OK;
}

void AdapterSession::Close() {
    // A registration outlives the interface it was made on: each is cancelled before its
    // object goes, whatever the driver answers.
    for (const Registration& r : cookies_) Unregister(tree_, r.node, r.cookie);
    cookies_.clear();
    tree_.Clear();
    if (adapter_) {
        adapter_->Release();
        adapter_ = nullptr;
    }
    // With nothing of it left, the module is unloaded now, so that the next Open loads it
    // afresh, in the state a newly started driver expects.
    CoFreeUnusedLibrariesEx(0, 0);
}

HRESULT AdapterSession::ReadControl(int line, DWORD control, DWORD* value) const {
    KxRecord12 record{};
    HRESULT hr = tree_.As<IDrvBMixerLine>(line)->Slot4(control, &record);
    if (SUCCEEDED(hr)) *value = record.values[0];
    return hr;
}

HRESULT AdapterSession::WriteControl(int line, DWORD control, DWORD value) const {
    IDrvBMixerLine* mixerLine = tree_.As<IDrvBMixerLine>(line);
    KxRecord12 record{};
    HRESULT hr = mixerLine->Slot4(control, &record);
    if (FAILED(hr)) return hr;
    record.values[0] = value;
    return mixerLine->Slot5(control, record);
}

}  // namespace kxpanel
