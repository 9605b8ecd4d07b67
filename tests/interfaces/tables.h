// The wire table of every interface proxy: each *_table.cpp holds one interface's rows, and
// wire_table_test.cpp runs every row of every table through every check of the fixture.
#pragma once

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
#include "support/wire_table.h"

namespace kxtest {

using FeatureSetTable = InterfaceTable<IDrvFeatureSet, kx::CDrvFeatureSetProxy, IID_IDrvFeatureSet>;
using BMixerTable = InterfaceTable<IDrvBMixer, kx::CDrvBMixerProxy, IID_IDrvBMixer>;
using BMixerLineTable = InterfaceTable<IDrvBMixerLine, kx::CDrvBMixerLineProxy, IID_IDrvBMixerLine>;
using ProfileTable = InterfaceTable<IDrvProfile, kx::CDrvProfileProxy, IID_IDrvProfile>;
using RemoteTable = InterfaceTable<IDrvRemote, kx::CDrvRemoteProxy, IID_IDrvRemote>;
using CorvelTable = InterfaceTable<IDrvCorvel, kx::CDrvCorvelProxy, IID_IDrvCorvel>;
using UnitTable = InterfaceTable<IDrvUnit, kx::CDrvUnitProxy, IID_IDrvUnit>;
using UnitMgrTable = InterfaceTable<IDrvUnitMgr, kx::CDrvUnitMgrProxy, IID_IDrvUnitMgr>;
using ChannelTable = InterfaceTable<IDrvChannel, kx::CDrvChannelProxy, IID_IDrvChannel>;
using ChannelMgrTable = InterfaceTable<IDrvChannelMgr, kx::CDrvChannelMgrProxy, IID_IDrvChannelMgr>;

// Each table defines Cases and Refusals, and CountLimits where it has counted methods.
#define KX_DECLARE_TABLE(Table)                                         \
    template <>                                                         \
    std::vector<WireCase<Table::Interface>> Table::Cases(BYTE*, DWORD); \
    template <>                                                         \
    std::vector<RefusalCase<Table::Interface>> Table::Refusals()
#define KX_DECLARE_COUNT_LIMITS(Table) \
    template <>                        \
    std::vector<CountLimitCase<Table::Interface>> Table::CountLimits()

KX_DECLARE_TABLE(FeatureSetTable);
KX_DECLARE_TABLE(BMixerTable);
KX_DECLARE_TABLE(BMixerLineTable);
KX_DECLARE_TABLE(ProfileTable);
KX_DECLARE_TABLE(RemoteTable);
KX_DECLARE_COUNT_LIMITS(RemoteTable);
KX_DECLARE_TABLE(CorvelTable);
KX_DECLARE_TABLE(UnitTable);
KX_DECLARE_COUNT_LIMITS(UnitTable);
KX_DECLARE_TABLE(UnitMgrTable);
KX_DECLARE_COUNT_LIMITS(UnitMgrTable);
KX_DECLARE_TABLE(ChannelTable);
KX_DECLARE_TABLE(ChannelMgrTable);

// The caller's u32 at word index i, and the address of its byte at offset.
inline DWORD* WordAt(BYTE* memory, size_t i) {
    return reinterpret_cast<DWORD*>(memory + 4 * i);
}
inline DWORD AddressAt(BYTE* memory, size_t offset) {
    return kx::AddressOf(memory + offset);
}

}  // namespace kxtest
