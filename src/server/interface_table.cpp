// The interfaces the server proxies: one row each, with the class that serves its IID and, for
// the interfaces the unload sweep counts, the name of their InterfaceStats row (the rows of
// InterfaceStats follow this order).
#include "proxy/interface_table.h"

#include "callback/callback_manager.h"
#include "interfaces/adapter_mgr_proxy.h"
#include "interfaces/bmixer_line_proxy.h"
#include "interfaces/bmixer_proxy.h"
#include "interfaces/channel_mgr_proxy.h"
#include "interfaces/channel_proxy.h"
#include "interfaces/corvel_proxy.h"
#include "interfaces/device_proxy.h"
#include "interfaces/feature_set_proxy.h"
#include "interfaces/profile_proxy.h"
#include "interfaces/remote_proxy.h"
#include "interfaces/unit_mgr_proxy.h"
#include "interfaces/unit_proxy.h"
#include "proxy/leak_sweep.h"
#include "proxy/proxy_factory.h"
#include "proxy/unknown_proxy.h"

namespace kx {

// Nine of the fourteen rows carry a stats name; the five with nullptr have no InterfaceStats row.
// A named row's place among the named ones is therefore its row in InterfaceStats: IDrvCorvel
// stands at index 9 here but at 6 there, because IUnknown, IDrvChannelMgr and IDrvChannel before
// it are skipped. Adding, moving or removing a named row shifts the stats rows that follow it.
constexpr InterfaceRow kInterfaces[] = {
    {&IID_IUnknown, KxTypeUnknown, nullptr, &CreateProxy<CUnknownProxy>},
    {&IID_IDrvAdapterMgr, KxTypeAdapterMgr, "IDrvAdapterMgr", &CreateProxy<CDrvAdapterMgrProxy>},
    {&IID_IDrvDevice, KxTypeDevice, "IDrvDevice", &CreateProxy<CDrvDeviceProxy>},
    {&IID_IDrvProfile, KxTypeProfile, "IDrvProfile", &CreateProxy<CDrvProfileProxy>},
    {&IID_IDrvBMixer, KxTypeBMixer, "IDrvBMixer", &CreateProxy<CDrvBMixerProxy>},
    {&IID_IDrvBMixerLine, KxTypeBMixerLine, "IDrvBMixerLine", &CreateProxy<CDrvBMixerLineProxy>},
    {&IID_ICallbackManager, KxTypeCallbackManager, "ICallbackManager",
     &CreateProxy<CCallbackManagerProxy>},
    {&IID_IDrvChannelMgr, KxTypeChannelMgr, nullptr, &CreateProxy<CDrvChannelMgrProxy>},
    {&IID_IDrvChannel, KxTypeChannel, nullptr, &CreateProxy<CDrvChannelProxy>},
    {&IID_IDrvCorvel, KxTypeCorvel, "IDrvCorvel", &CreateProxy<CDrvCorvelProxy>},
    {&IID_IDrvRemote, KxTypeRemote, "IDrvRemote", &CreateProxy<CDrvRemoteProxy>},
    {&IID_IDrvFeatureSet, KxTypeFeatureSet, "IDrvFeatureSet", &CreateProxy<CDrvFeatureSetProxy>},
    {&IID_IDrvUnitMgr, KxTypeUnitMgr, nullptr, &CreateProxy<CDrvUnitMgrProxy>},
    {&IID_IDrvUnit, KxTypeUnit, nullptr, &CreateProxy<CDrvUnitProxy>},
};

// Counts the rows without a stats name too, so it is 14, not the number of InterfaceStats rows.
constexpr DWORD kInterfaceCount = sizeof kInterfaces / sizeof kInterfaces[0];
// Naming or unnaming a row stops the build until kInterfaceStatsRows changes with it. Only the
// number is checked: two named rows swapped still compile.
static_assert(StatsNameCount(kInterfaces) == kInterfaceStatsRows,
              "one InterfaceStats row per stats name");

// Built from the names above but left writable, unlike the constexpr table.
InterfaceStatsTable InterfaceStats = StatsTableOf(kInterfaces);

}  // namespace kx
