#include "typelib_calls.h"

#include "typelib_layout.h"

namespace kxwine {
namespace {

const std::vector<CallRow>& CallRows() {
    static const std::vector<CallRow> rows = {
        {"IDrvAdapterMgr", "Slot3", {0, kBuffer}},
        {"IDrvDevice", "Slot3", {ULONG_PTR(&IID_IDrvBMixer), kBuffer}},
        {"IDrvFeatureSet", "Slot3", {kBuffer, kBuffer, kBuffer}},
        {"IDrvBMixer", "Slot3", {kBuffer}},
        {"IDrvBMixerLine", "Slot4", {0, kBuffer}},
        {"IDrvProfile", "Slot3", {kBuffer}},
        {"IDrvRemote", "Slot3", {kBuffer}},
        {"IDrvCorvel", "Slot3", {0, 0, kBuffer, 16, kBuffer}},
        {"IDrvUnitMgr", "Slot5", {0, kBuffer, kBuffer}},
        {"IDrvUnit", "Slot10", {0, kBuffer}},
        {"IDrvChannelMgr", "Slot4", {kBuffer}},
        {"IDrvChannel", "Slot3", {kBuffer}},
        {"IDrvEventSink", "OnEvent", {1, 2, 3}},
    };
    return rows;
}

}  // namespace

const CallRow* FindCallRow(const char* iface) {
    for (const CallRow& row : CallRows()) {
        if (std::string(row.iface) == iface) return &row;
    }
    return nullptr;
}

HRESULT CallThrough(ITypeInfo* info, IUnknown* object, const CallRow& row) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return E_UNEXPECTED;
    HRESULT result = E_UNEXPECTED;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* func = nullptr;
        if (FAILED(info->GetFuncDesc(i, &func))) continue;
        BSTR name = nullptr;
        info->GetDocumentation(func->memid, &name, nullptr, nullptr, nullptr);
        const bool chosen = name && Wide(row.method) == name;
        SysFreeString(name);
        if (chosen && size_t(func->cParams) == row.values.size()) {
            const size_t n = row.values.size();
            std::vector<std::vector<BYTE>> buffers(n);
            std::vector<VARIANT> args(n);
            std::vector<VARIANTARG*> argPointers(n);
            std::vector<VARTYPE> types(n);
            for (size_t a = 0; a < n; ++a) {
                const TYPEDESC& type = func->lprgelemdescParam[a].tdesc;
                VariantInit(&args[a]);
                types[a] = type.vt;
                args[a].vt = type.vt;
                if (row.values[a] == kBuffer) {
                    buffers[a].assign(4096, 0);
                    args[a].byref = buffers[a].data();
                } else {
                    args[a].ulVal = ULONG(row.values[a]);
                }
                argPointers[a] = &args[a];
            }
            VARIANT returned;
            VariantInit(&returned);
            const VARTYPE returns = func->elemdescFunc.tdesc.vt == VT_HRESULT
                                        ? VARTYPE(VT_ERROR)
                                        : func->elemdescFunc.tdesc.vt;
            HRESULT called = DispCallFunc(object, func->oVft, func->callconv, returns, UINT(n),
                                          types.data(), argPointers.data(), &returned);
            result = FAILED(called) ? called : returned.scode;
            for (size_t a = 0; a < n; ++a) {
                const TYPEDESC& type = func->lprgelemdescParam[a].tdesc;
                const bool yields = type.vt == VT_PTR && type.lptdesc->vt == VT_PTR;
                IUnknown* yielded =
                    yields ? *reinterpret_cast<IUnknown**>(buffers[a].data()) : nullptr;
                if (yielded) yielded->Release();
            }
        }
        info->ReleaseFuncDesc(func);
        if (chosen) break;
    }
    info->ReleaseTypeAttr(attr);
    return result;
}

namespace {

template <class T>
T* Part(IDrvDevice* device, const IID& iid) {
    void* object = nullptr;
    return device && SUCCEEDED(device->Slot3(iid, &object)) ? static_cast<T*>(object) : nullptr;
}

}  // namespace

Objects::Objects(IDrvAdapterMgr* adapter) {
    adapter->AddRef();
    Add("IDrvAdapterMgr", adapter);
    IDrvDevice* device = nullptr;
    adapter->Slot3(0, &device);
    Add("IDrvDevice", device);
    Add("IDrvFeatureSet", Part<IUnknown>(device, IID_IDrvFeatureSet));
    IDrvBMixer* mixer = Part<IDrvBMixer>(device, IID_IDrvBMixer);
    Add("IDrvBMixer", mixer);
    IDrvBMixerLine* line = nullptr;
    if (mixer) mixer->Slot4(0, &line);
    Add("IDrvBMixerLine", line);
    Add("IDrvProfile", Part<IUnknown>(device, IID_IDrvProfile));
    Add("IDrvRemote", Part<IUnknown>(device, IID_IDrvRemote));
    Add("IDrvCorvel", Part<IUnknown>(device, IID_IDrvCorvel));
    IDrvUnitMgr* units = Part<IDrvUnitMgr>(device, IID_IDrvUnitMgr);
    Add("IDrvUnitMgr", units);
    const DWORD noAttach = 0;
    IDrvUnit* unit = nullptr;
    if (units) units->Slot5(0, &noAttach, &unit);
    Add("IDrvUnit", unit);
    IDrvChannelMgr* channels = Part<IDrvChannelMgr>(device, IID_IDrvChannelMgr);
    Add("IDrvChannelMgr", channels);
    KxChannelRecord record = {};
    IDrvChannel* channel = nullptr;
    if (channels) channels->Slot3(&record, &channel);
    Add("IDrvChannel", channel);
}

Objects::~Objects() {
    for (auto it = all_.rbegin(); it != all_.rend(); ++it) {
        if (it->second) it->second->Release();
    }
}

IUnknown* Objects::Find(const std::string& name) const {
    for (const auto& o : all_) {
        if (name == o.first) return o.second;
    }
    return nullptr;
}

}  // namespace kxwine
