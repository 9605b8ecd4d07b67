// Every allocation the module may fail on goes through here: GlobalAlloc through the Win32
// layer's hook, and both forms of operator new: the non-throwing one answers null, the
// throwing one throws std::bad_alloc, which no Win32 or COM call may let out. The throwing
// form is failed only when called from the module or the Win32 layer: the test's and the
// substitute driver's own allocations are not the module's to survive. The test binary exports
// these definitions, so the loaded module binds to them. Every form allocates with malloc and
// frees with free, so a sanitizer sees the pairs match.
#include <dlfcn.h>
#include <kxdevice.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "fault_plan.h"

namespace {

BOOL GlobalAllocAllowed(SIZE_T bytes) {
    return !kxsweep::FaultPlan::ShouldFail(kxsweep::FaultKind::Allocation, bytes);
}

// Installed before main; it fails nothing while the plan is disarmed.
__attribute__((constructor)) void InstallAllocHook() {
    KxSetAllocHook(&GlobalAllocAllowed);
}

void* AllocateOrNull(std::size_t bytes) noexcept {
    if (kxsweep::FaultPlan::ShouldFail(kxsweep::FaultKind::Allocation, bytes)) return nullptr;
    return malloc(bytes ? bytes : 1);
}

bool MadeByTheServer(void* caller) {
    Dl_info callerImage, layerImage;
    if (!dladdr(caller, &callerImage) ||
        !dladdr(reinterpret_cast<void*>(&CreateFileA), &layerImage)) {
        return false;
    }
    return callerImage.dli_fbase == layerImage.dli_fbase ||
           (callerImage.dli_fname && strcmp(callerImage.dli_fname, KX_MODULE_PATH) == 0);
}

void* AllocateOrThrow(std::size_t bytes, void* caller) {
    const bool fail = kxsweep::FaultPlan::Armed(kxsweep::FaultKind::Allocation) &&
                      MadeByTheServer(caller) &&
                      kxsweep::FaultPlan::ShouldFail(kxsweep::FaultKind::Allocation, bytes);
    void* block = fail ? nullptr : malloc(bytes ? bytes : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t bytes) {
    return AllocateOrThrow(bytes, __builtin_return_address(0));
}
void* operator new[](std::size_t bytes) {
    return AllocateOrThrow(bytes, __builtin_return_address(0));
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return AllocateOrNull(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return AllocateOrNull(bytes);
}

void operator delete(void* block) noexcept {
    free(block);
}
void operator delete[](void* block) noexcept {
    free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    free(block);
}
