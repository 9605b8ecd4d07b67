/*
 * Exchanges three in-out fields in a single call: 16 + 4 + 512 = 532 bytes.
 */
#include "interfaces/feature_set_proxy.h"

namespace kx {

HRESULT STDMETHODCALLTYPE CDrvFeatureSetProxy::Slot3(DWORD values[4], DWORD* value,
                                                     BYTE block[512]) {
    return Forward(0, InOutArray<4>(values), InOut(value), InOutBytes<512>(block));
}

}  // namespace kx
