/*
 * Maps an IID to its type code by position in a fixed list, giving kTypeNone when nothing matches.
 */
#include "proxy/interface_type.h"

#include <kestrix/kestrix.h>

namespace kx {

DWORD TypeCodeFromIid(REFIID iid) {
    // The index is the code, so IID_IDrvDevice, third in the list, gives 2. Reordering entries
    // changes the codes.
    static const IID* const kIidOfType[kTypeNone] = {
        &IID_IUnknown,    &IID_IDrvAdapterMgr, &IID_IDrvDevice,       &IID_IDrvProfile,
        &IID_IDrvBMixer,  &IID_IDrvBMixerLine, &IID_ICallbackManager, &IID_IDrvChannelMgr,
        &IID_IDrvChannel, &IID_IDrvCorvel,     &IID_IDrvRemote,       &IID_IDrvFeatureSet,
        &IID_IDrvUnitMgr, &IID_IDrvUnit,
    };
    for (DWORD code = 0; code < kTypeNone; ++code) {
        if (IsEqualGUID(iid, *kIidOfType[code])) return code;
    }
    return kTypeNone;
}

}  // namespace kx
