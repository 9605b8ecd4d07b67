// The numeric interface codes of the driver protocol. Unrelated to InterfaceType codes.
#pragma once

#include <windows.h>

namespace kx {

enum class WireIface : DWORD {
    AdapterMgr = 2,
    RemoteUnknown = 3,
    Device = 5,
    Root = 6,
    CallbackManager = 7,
    Profile = 8,
    BMixer = 9,
    BMixerLine = 10,
    Corvel = 12,
    FeatureSet = 13,
    Unit = 14,
    UnitMgr = 15,
    Remote = 16,
    ChannelMgr = 160,
    Channel = 161,
};

}  // namespace kx
