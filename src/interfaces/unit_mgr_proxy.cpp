/*
 * Pairs the unit manager's IID with the function creating its proxy.
 */
#include "interfaces/unit_mgr_proxy.h"

namespace kx {

const ProxyClass kDrvUnitMgrProxyClass = {&IID_IDrvUnitMgr, &CreateProxy<CDrvUnitMgrProxy>};

}  // namespace kx
