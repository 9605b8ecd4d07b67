// The factory's class table: which proxy class serves which IID, in the order the IIDs are
// compared. Each unit that defines a class provides its row.
#include "proxy/proxy_factory.h"
#include "proxy/unknown_proxy.h"

namespace kx {

extern const ProxyClass kDrvAdapterMgrProxyClass;
extern const ProxyClass kDrvDeviceProxyClass;
extern const ProxyClass kDrvProfileProxyClass;
extern const ProxyClass kDrvBMixerProxyClass;
extern const ProxyClass kDrvBMixerLineProxyClass;
extern const ProxyClass kCallbackManagerClass;
extern const ProxyClass kDrvFeatureSetProxyClass;
extern const ProxyClass kDrvChannelMgrProxyClass;
extern const ProxyClass kDrvChannelProxyClass;
extern const ProxyClass kDrvCorvelProxyClass;
extern const ProxyClass kDrvRemoteProxyClass;
extern const ProxyClass kDrvUnitMgrProxyClass;
extern const ProxyClass kDrvUnitProxyClass;

const ProxyClass* const kProxyClasses[] = {
    &kDrvAdapterMgrProxyClass, &kDrvDeviceProxyClass,     &kDrvProfileProxyClass,
    &kDrvBMixerProxyClass,     &kDrvBMixerLineProxyClass, &kCallbackManagerClass,
    &kDrvChannelMgrProxyClass, &kDrvChannelProxyClass,    &kDrvCorvelProxyClass,
    &kDrvRemoteProxyClass,     &kDrvFeatureSetProxyClass, &kUnknownProxyClass,
    &kDrvUnitMgrProxyClass,    &kDrvUnitProxyClass,       nullptr,
};

}  // namespace kx
