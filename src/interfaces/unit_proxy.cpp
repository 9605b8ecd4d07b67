/*
 * Pairs the unit's IID with the function creating its proxy.
 */
#include "interfaces/unit_proxy.h"

namespace kx {

const ProxyClass kDrvUnitProxyClass = {&IID_IDrvUnit, &CreateProxy<CDrvUnitProxy>};

}  // namespace kx
