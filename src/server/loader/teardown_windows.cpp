// The static teardown of the DLL: the C runtime destroys the module's statics after DllMain
// has seen the detach, and the proxy table's nodes and the module's locks go with them.
#include "callback/get_callback_manager.h"
#include "proxy/proxy_table.h"

namespace {

struct ProxyTableTeardown {
    ~ProxyTableTeardown() {
        kx::ClearProxyTable();
        kx::EndCallbackManagerLock();
    }
} proxyTableTeardown;

}  // namespace
