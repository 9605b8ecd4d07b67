#include "typelib_layout.h"

#include <string.h>

#include <type_traits>

namespace kxwine {
namespace {

template <class T>
constexpr unsigned StackBytes() {
    return std::is_reference<T>::value ? sizeof(void*) : sizeof(T);
}
template <class F>
struct Signature;
template <class... A>
struct Signature<HRESULT(A...)> {
    static std::vector<unsigned> Sizes() { return {StackBytes<A>()...}; }
};

// clang-format off
#define KX_HEADER_METHOD(iface, name, ...) {#name, Signature<HRESULT(__VA_ARGS__)>::Sizes()},
#define KX_HEADER_INTERFACE(iface, iid) {#iface, iid, {KX_##iface##_METHODS(KX_HEADER_METHOD, iface)}}
// clang-format on

}  // namespace

const std::vector<HeaderInterface>& HeaderInterfaces() {
    static const std::vector<HeaderInterface> all = {
        KX_HEADER_INTERFACE(IDrvAdapterMgr, &IID_IDrvAdapterMgr),
        KX_HEADER_INTERFACE(IDrvDevice, &IID_IDrvDevice),
        KX_HEADER_INTERFACE(IDrvFeatureSet, &IID_IDrvFeatureSet),
        KX_HEADER_INTERFACE(IDrvBMixer, &IID_IDrvBMixer),
        KX_HEADER_INTERFACE(IDrvBMixerLine, &IID_IDrvBMixerLine),
        KX_HEADER_INTERFACE(IDrvProfile, &IID_IDrvProfile),
        KX_HEADER_INTERFACE(IDrvRemote, &IID_IDrvRemote),
        KX_HEADER_INTERFACE(IDrvCorvel, &IID_IDrvCorvel),
        KX_HEADER_INTERFACE(IDrvUnitMgr, &IID_IDrvUnitMgr),
        KX_HEADER_INTERFACE(IDrvUnit, &IID_IDrvUnit),
        KX_HEADER_INTERFACE(IDrvChannelMgr, &IID_IDrvChannelMgr),
        KX_HEADER_INTERFACE(IDrvChannel, &IID_IDrvChannel),
        KX_HEADER_INTERFACE(IDrvEventSink, nullptr),
    };
    return all;
}

std::wstring Wide(const char* text) {
    return std::wstring(text, text + strlen(text));
}

ITypeInfo* FindInfo(ITypeLib* library, const char* name) {
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        BSTR found = nullptr;
        if (FAILED(library->GetDocumentation(INT(i), &found, nullptr, nullptr, nullptr))) continue;
        bool same = Wide(name) == found;
        SysFreeString(found);
        ITypeInfo* info = nullptr;
        if (same && SUCCEEDED(library->GetTypeInfo(i, &info))) return info;
    }
    return nullptr;
}

namespace {

// A parameter's size on the stack, as the library describes its type; 0 when unknown.
unsigned TypeBytes(ITypeInfo* info, const TYPEDESC& type) {
    switch (type.vt) {
        case VT_PTR:
        case VT_LPSTR:
        case VT_UNKNOWN:
        case VT_UI4:
        case VT_I4:
        case VT_INT:
        case VT_UINT:
            return 4;
        case VT_UI1:
            return 1;
        case VT_USERDEFINED:
            break;
        default:
            return 0;
    }
    ITypeInfo* referred = nullptr;
    if (FAILED(info->GetRefTypeInfo(type.hreftype, &referred))) return 0;
    TYPEATTR* attr = nullptr;
    unsigned bytes = 0;
    if (SUCCEEDED(referred->GetTypeAttr(&attr))) {
        bytes = attr->typekind == TKIND_RECORD  ? attr->cbSizeInstance
                : attr->typekind == TKIND_ALIAS ? TypeBytes(referred, attr->tdescAlias)
                                                : 0;
        referred->ReleaseTypeAttr(attr);
    }
    referred->Release();
    return bytes;
}

}  // namespace

std::vector<std::string> Compare(ITypeInfo* info, const HeaderInterface& header) {
    std::vector<std::string> differences;
    auto Fail = [&](const std::string& what) { differences.push_back(what); };
    const std::string name = header.name;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) {
        Fail(name + ": no type attributes");
        return differences;
    }
    if (attr->typekind != TKIND_INTERFACE) Fail(name + ": not an interface");
    if (header.iid && !IsEqualGUID(attr->guid, *header.iid)) Fail(name + ": IID");
    if (attr->cFuncs != header.methods.size()) {
        Fail(name + ": " + std::to_string(attr->cFuncs) + " methods, the header has " +
             std::to_string(header.methods.size()));
    }
    for (UINT i = 0; i < attr->cFuncs && i < header.methods.size(); ++i) {
        const HeaderMethod& expected = header.methods[i];
        const std::string where = name + "." + expected.name;
        FUNCDESC* func = nullptr;
        if (FAILED(info->GetFuncDesc(i, &func))) {
            Fail(where + ": no description");
            continue;
        }
        BSTR found = nullptr;
        info->GetDocumentation(func->memid, &found, nullptr, nullptr, nullptr);
        if (!found || Wide(expected.name) != found) Fail(where + ": named otherwise");
        SysFreeString(found);
        if (func->oVft != SHORT((3 + i) * sizeof(void*))) {
            Fail(where + ": vtable offset " + std::to_string(func->oVft));
        }
        if (func->callconv != CC_STDCALL) Fail(where + ": not stdcall");
        if (size_t(func->cParams) != expected.sizes.size()) {
            Fail(where + ": " + std::to_string(func->cParams) + " parameters");
        }
        for (SHORT p = 0; p < func->cParams && size_t(p) < expected.sizes.size(); ++p) {
            unsigned bytes = TypeBytes(info, func->lprgelemdescParam[p].tdesc);
            if (bytes != expected.sizes[size_t(p)]) {
                Fail(where + ": parameter " + std::to_string(p + 1) + " is " +
                     std::to_string(bytes) + " bytes, the header's " +
                     std::to_string(expected.sizes[size_t(p)]));
            }
        }
        info->ReleaseFuncDesc(func);
    }
    info->ReleaseTypeAttr(attr);
    return differences;
}

}  // namespace kxwine
