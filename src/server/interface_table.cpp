// The interfaces the server proxies, from the protocol's list: one row each, with the class that
// serves its IID and, for the interfaces the unload sweep counts, the name of their
// InterfaceStats row (the rows of InterfaceStats follow this order).
#include "proxy/interface_table.h"

#include "callback/callback_manager.h"
#include "interfaces/listed_proxies.h"
#include "proxy/leak_sweep.h"
#include "proxy/proxy_factory.h"
#include "proxy/unknown_proxy.h"

namespace kx {

#define KX_SERVER_ROW(stem, type, wire, shape, swept, ...) \
    {&IID_I##stem, type, swept ? "I" #stem : nullptr, &CreateProxy<C##stem##Proxy>},
constexpr InterfaceRow kInterfaces[] = {
    {&IID_IUnknown, KxTypeUnknown, nullptr, &CreateProxy<CUnknownProxy>},
    KX_INTERFACE_LIST(KX_SERVER_ROW)};
#undef KX_SERVER_ROW

// Counts the rows without a stats name too, so it is 14, not the number of InterfaceStats rows.
constexpr DWORD kInterfaceCount = sizeof kInterfaces / sizeof kInterfaces[0];
// Naming or unnaming a row stops the build until kInterfaceStatsRows changes with it. Only the
// number is checked: two named rows swapped still compile.
static_assert(StatsNameCount(kInterfaces) == kInterfaceStatsRows,
              "one InterfaceStats row per stats name");

// Built from the names above but left writable, unlike the constexpr table.
InterfaceStatsTable InterfaceStats = StatsTableOf(kInterfaces);

}  // namespace kx
