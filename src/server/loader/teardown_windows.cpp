// The static teardown of the DLL: the C runtime destroys the module's statics after DllMain
// has seen the detach, and the proxy table's nodes go with them.
#include "proxy/proxy_table.h"

namespace {

struct ProxyTableTeardown {
    ~ProxyTableTeardown() { kx::ClearProxyTable(); }
} proxyTableTeardown;

}  // namespace
