/*
 * Pairs the channel's IID with the function creating its proxy.
 */
#include "interfaces/channel_proxy.h"

namespace kx {

const ProxyClass kDrvChannelProxyClass = {&IID_IDrvChannel, &CreateProxy<CDrvChannelProxy>};

}  // namespace kx
