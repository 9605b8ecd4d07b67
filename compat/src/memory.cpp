// GlobalAlloc blocks are fixed: the HGLOBAL is the block's address, so GlobalLock and
// GlobalHandle are identities, as they are for GMEM_FIXED memory on Windows.
#include <kxdevice.h>
#include <windows.h>

#include <stdlib.h>
#include <string.h>

namespace {

constexpr DWORD kBlockMagic = 0x4B584742;  // "BGXK"

struct alignas(8) BlockHeader {
    DWORD magic;
};

KxAllocHook allocHook = nullptr;
LONG blocksInUse = 0;

BlockHeader* HeaderOf(LPCVOID memory) {
    if (!memory) return nullptr;
    auto* header = reinterpret_cast<BlockHeader*>(const_cast<void*>(memory)) - 1;
    return header->magic == kBlockMagic ? header : nullptr;
}

}  // namespace

extern "C" {

void KxSetAllocHook(KxAllocHook hook) {
    __atomic_store_n(&allocHook, hook, __ATOMIC_SEQ_CST);
}

SIZE_T KxGlobalBlocksInUse(void) {
    return __atomic_load_n(&blocksInUse, __ATOMIC_SEQ_CST);
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    KxAllocHook hook = __atomic_load_n(&allocHook, __ATOMIC_SEQ_CST);
    if ((hook && !hook(bytes)) || bytes > SIZE_T(-1) - sizeof(BlockHeader)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + bytes));
    if (!header) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    header->magic = kBlockMagic;
    if (flags & GMEM_ZEROINIT) memset(header + 1, 0, bytes);
    InterlockedIncrement(&blocksInUse);
    return header + 1;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
    if (!HeaderOf(memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return memory;
}

HGLOBAL WINAPI GlobalHandle(LPCVOID memory) {
    if (!HeaderOf(memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<LPVOID>(memory);
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    BlockHeader* header = HeaderOf(memory);
    if (!header) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    header->magic = 0;
    free(header);
    InterlockedDecrement(&blocksInUse);
    return nullptr;
}

}  // extern "C"
