// What the Windows loader does for a DLL, done for the shared object: DllMain sees the process
// attach when the object is loaded and the detach when it is unloaded, with the object's load
// base as its module handle; the proxy table's nodes and its locks are freed after the detach. As
// on Windows, a detach at the process's end comes with a non-null reserved argument.
//
// Linked after the rest of the module, so its constructor runs after the module's own static
// initialisers, as DllMain does after the CRT's.
#include <dlfcn.h>
#include <kxthread.h>

#include "callback/get_callback_manager.h"
#include "proxy/proxy_table.h"
#include "server/module.h"

namespace {

HINSTANCE LoadBase() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&LoadBase), &info)) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

__attribute__((constructor)) void AttachModule() {
    DllMain(LoadBase(), DLL_PROCESS_ATTACH, nullptr);
}

// Any non-null value stands for the process's end, as on Windows.
LPVOID ProcessEndMark() {
    static int ending;
    return KxProcessExiting() ? &ending : nullptr;
}

__attribute__((destructor)) void DetachModule() {
    DllMain(LoadBase(), DLL_PROCESS_DETACH, ProcessEndMark());
    kx::ClearProxyTable();
    kx::EndCallbackManagerLock();
}

}  // namespace
