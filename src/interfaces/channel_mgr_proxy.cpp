/*
 * Pairs the channel manager's IID with the function creating its proxy.
 */
#include "interfaces/channel_mgr_proxy.h"

namespace kx {

const ProxyClass kDrvChannelMgrProxyClass = {&IID_IDrvChannelMgr,
                                             &CreateProxy<CDrvChannelMgrProxy>};

}  // namespace kx
