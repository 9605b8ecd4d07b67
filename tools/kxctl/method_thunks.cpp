#include "method_thunks.h"

namespace kxctl {

#define KXCTL_THUNK(iface, name, ...) \
    ThunkEntry{&thunk_detail::Invoke<&iface::name>, thunk_detail::Arity(&iface::name), #name},
#define KXCTL_THUNKS(iface)                                                             \
    template <>                                                                         \
    ThunkList ThunksFor<iface>() {                                                      \
        static const ThunkEntry entries[] = {KX_##iface##_METHODS(KXCTL_THUNK, iface)}; \
        return {entries, sizeof entries / sizeof *entries};                             \
    }

// Those of every interface of the protocol's list but the callback manager, the server's own.
#define KXCTL_LISTED_THUNKS(stem, type, wire, shape, ...) KXCTL_THUNKS_##shape(I##stem)
#define KXCTL_THUNKS_KX_SHAPE_COMMON(iface) KXCTL_THUNKS(iface)
#define KXCTL_THUNKS_KX_SHAPE_SINK(iface) KXCTL_THUNKS(iface)
#define KXCTL_THUNKS_KX_SHAPE_MANAGER(iface)
KX_INTERFACE_LIST(KXCTL_LISTED_THUNKS)

// Windows' IUnknown adds a template QueryInterface(Q**) beside the slot.
constexpr HRESULT (STDMETHODCALLTYPE IUnknown::*kQueryInterfaceSlot)(REFIID, void**) =
    &IUnknown::QueryInterface;
const ThunkEntry kQueryInterfaceThunk = {&thunk_detail::Invoke<kQueryInterfaceSlot>,
                                         thunk_detail::Arity(kQueryInterfaceSlot),
                                         "QueryInterface"};

}  // namespace kxctl
