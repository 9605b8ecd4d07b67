// The InterfaceType code of an IID: tags table entries and travels in remote IUnknown requests.
#pragma once

#include <windows.h>

namespace kx {

enum InterfaceType : DWORD {
    kTypeUnknown = 0,
    kTypeAdapterMgr = 1,
    kTypeDevice = 2,
    kTypeProfile = 3,
    kTypeBMixer = 4,
    kTypeBMixerLine = 5,
    kTypeCallbackManager = 6,
    kTypeChannelMgr = 7,
    kTypeChannel = 8,
    kTypeCorvel = 9,
    kTypeRemote = 10,
    kTypeFeatureSet = 11,
    kTypeUnitMgr = 12,
    kTypeUnit = 13,
    kTypeNone = 14,  // no proxy holds such an IID
};

DWORD TypeCodeFromIid(REFIID iid);

}  // namespace kx
