#include "server/module.h"

#include "callback/get_callback_manager.h"
#include "callback/worker_thread.h"
#include "crash/crash_reporter.h"
#include "proxy/leak_sweep.h"

using namespace kx;

// Loading never fails: without a driver the module loads and its class is not available.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            InstallCrashReporter();
            SetModuleInstance(instance);
            GetCallbackManager(&ModuleCallbackManager);
            break;
        case DLL_PROCESS_DETACH:
            BeginModuleDetach();
            if (ModuleCallbackManager) {
                ICallbackManager* manager = ModuleCallbackManager;
                ModuleCallbackManager = nullptr;
                manager->Release();  // kept alive on request, the sweep meets it again
            }
            ReleaseLeakedProxies();
            RemoveCrashReporter();
            break;
        default:
            break;
    }
    return TRUE;
}
