/*
 * Builds one static table of ThunkEntry per interface from its KX_..._METHODS list and hands it
 * out through a ThunksFor specialisation. Entries keep the list's order, so entry 0 must be slot
 * 3, entry 1 slot 4, and so on. The primary template has no body, so asking for an interface with
 * no line here fails at link time.
 */
#include "method_thunks.h"

namespace kxctl {

// The trailing comma belongs to the entry, so a method list expands straight into the array
// initialiser.
#define KXCTL_THUNK(iface, name, ...) \
    ThunkEntry{&thunk_detail::Invoke<&iface::name>, thunk_detail::Arity(&iface::name)},
#define KXCTL_THUNKS(iface)                                                             \
    template <>                                                                         \
    ThunkList ThunksFor<iface>() {                                                      \
        static const ThunkEntry entries[] = {KX_##iface##_METHODS(KXCTL_THUNK, iface)}; \
        return {entries, sizeof entries / sizeof *entries};                             \
    }

KXCTL_THUNKS(IDrvAdapterMgr)
KXCTL_THUNKS(IDrvDevice)
KXCTL_THUNKS(IDrvFeatureSet)
KXCTL_THUNKS(IDrvBMixer)
KXCTL_THUNKS(IDrvBMixerLine)
KXCTL_THUNKS(IDrvProfile)
KXCTL_THUNKS(IDrvRemote)
KXCTL_THUNKS(IDrvCorvel)
KXCTL_THUNKS(IDrvUnitMgr)
KXCTL_THUNKS(IDrvUnit)
KXCTL_THUNKS(IDrvChannelMgr)
KXCTL_THUNKS(IDrvChannel)

// Windows' IUnknown adds a template QueryInterface(Q**) beside the slot.
constexpr HRESULT (STDMETHODCALLTYPE IUnknown::*kQueryInterfaceSlot)(REFIID, void**) =
    &IUnknown::QueryInterface;
const ThunkEntry kQueryInterfaceThunk = {&thunk_detail::Invoke<kQueryInterfaceSlot>,
                                         thunk_detail::Arity(kQueryInterfaceSlot)};

}  // namespace kxctl
