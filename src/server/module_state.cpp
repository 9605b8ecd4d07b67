/*
 * Stores, without locking, the module handle and callback manager pointer; DllMain's detach clears
 * only the pointer.
 */
#include "server/module.h"

namespace kx {
namespace {
HINSTANCE moduleInstance = nullptr;
}

ICallbackManager* ModuleCallbackManager = nullptr;

HINSTANCE ModuleInstance() {
    return moduleInstance;
}

void SetModuleInstance(HINSTANCE instance) {
    moduleInstance = instance;
}

}  // namespace kx
