#include "allocation_count.h"

#include <kxdevice.h>
#include <stdlib.h>

namespace kxbench {
namespace {

long globalBlocks = 0;
long heapBlocks = 0;
bool counting = false;

BOOL CountGlobal(SIZE_T) {
    __atomic_add_fetch(&globalBlocks, 1, __ATOMIC_RELAXED);
    return TRUE;
}

}  // namespace

void StartCounting() {
    globalBlocks = heapBlocks = 0;
    KxSetAllocHook(&CountGlobal);
    __atomic_store_n(&counting, true, __ATOMIC_SEQ_CST);
}

Allocations StopCounting() {
    __atomic_store_n(&counting, false, __ATOMIC_SEQ_CST);
    KxSetAllocHook(nullptr);
    return Allocations{globalBlocks, heapBlocks};
}

}  // namespace kxbench

#if !defined(__SANITIZE_ADDRESS__)
namespace kxbench {
namespace {
void CountHeap() {
    if (__atomic_load_n(&counting, __ATOMIC_RELAXED))
        __atomic_add_fetch(&heapBlocks, 1, __ATOMIC_RELAXED);
}
}  // namespace
}  // namespace kxbench

// The program's malloc family takes the place of the C library's everywhere in the process,
// the server's and the Win32 layer's libraries included; operator new comes through malloc.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

extern "C" void* malloc(size_t bytes) {
    kxbench::CountHeap();
    return __libc_malloc(bytes);
}
extern "C" void* calloc(size_t count, size_t bytes) {
    kxbench::CountHeap();
    return __libc_calloc(count, bytes);
}
extern "C" void* realloc(void* block, size_t bytes) {
    kxbench::CountHeap();
    return __libc_realloc(block, bytes);
}
#endif
