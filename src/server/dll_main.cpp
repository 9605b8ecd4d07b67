#include "server/module.h"

#include "callback/get_callback_manager.h"
#include "callback/worker_thread.h"
#include "crash/crash_reporter.h"
#include "proxy/leak_sweep.h"
#include "proxy/object_count.h"

using namespace kx;

namespace {

// How long an unload that may wait gives a final Release under way on another thread (it may
// wait for a sink callback) before the sweep goes on without it.
constexpr DWORD kDestructionGraceMs = 10000;

}  // namespace

// Loading never fails: without a driver the module loads and its class is not available. A
// detach with a reserved argument is the process's end, where nothing waits for a worker.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            InstallCrashReporter();
            SetModuleInstance(instance);
            GetCallbackManager(&ModuleCallbackManager);
            FollowWithModuleReference(&ModuleCallbackManager);
            break;
        case DLL_PROCESS_DETACH:
            BeginModuleDetach(reserved != nullptr);
            FollowWithModuleReference(nullptr);
            if (ModuleCallbackManager) {
                ICallbackManager* manager = ModuleCallbackManager;
                ModuleCallbackManager = nullptr;
                manager->Release();  // kept alive on request, the sweep meets it again
            }
            // A process that is ending waits for nobody; the sweep then leaves alone what a
            // destruction under way still holds.
            if (!reserved && WorkerWaitsAllowed()) AwaitDestructions(kDestructionGraceMs);
            ReleaseLeakedProxies();
            RemoveCrashReporter();
            break;
        default:
            break;
    }
    return TRUE;
}
