// GlobalAlloc blocks are fixed: the HGLOBAL is the block's address, so GlobalLock and
// GlobalHandle are identities, as they are for GMEM_FIXED memory on Windows.
//
// A thread keeps the last blocks it gave back, up to kKeptBytes each, for its next
// GlobalAlloc: a server call that takes and gives back the same block or two (the event
// worker's fetch included) then costs no trip to the heap. The count of blocks in use is kept per
// thread too, so neither GlobalAlloc nor GlobalFree makes an atomic read-modify-write.
#include <kxdevice.h>
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <utility>

#include "thread_records.h"

namespace {

constexpr DWORD kBlockMagic = 0x4B584742;  // "BGXK"
constexpr SIZE_T kKeptBytes = 32768;
constexpr int kKeptBlocks = 2;

struct alignas(8) BlockHeader {
    DWORD magic;
    SIZE_T bytes;     // asked for
    SIZE_T capacity;  // allocated
};

struct ThreadBlocks {
    BlockHeader* kept[kKeptBlocks];
    long inUse;  // this thread's allocations less its frees; read by KxGlobalBlocksInUse
    ThreadBlocks* next;
    ThreadBlocks* prev;
    bool listed;
};

KxAllocHook allocHook = nullptr;
long endedInUse = 0;  // of threads that have ended

// Its kept blocks go back to the heap; its count stays counted.
void BlocksEnded(ThreadBlocks* blocks) {
    for (BlockHeader*& kept : blocks->kept) {
        free(kept);
        kept = nullptr;
    }
    __atomic_add_fetch(&endedInUse, blocks->inUse, __ATOMIC_RELAXED);
    blocks->inUse = 0;
}

using AllThreadBlocks = kxcompat::ThreadRecords<ThreadBlocks, &BlocksEnded>;

void CountBlock(long change) {
    ThreadBlocks& blocks = AllThreadBlocks::Mine();
    if (!blocks.listed) AllThreadBlocks::List().ListMine();
    __atomic_store_n(&blocks.inUse, blocks.inUse + change, __ATOMIC_RELAXED);
}

// A kept block large enough, the smallest such.
BlockHeader* TakeKept(SIZE_T bytes) {
    BlockHeader** kept = AllThreadBlocks::Mine().kept;
    int best = -1;
    for (int i = 0; i < kKeptBlocks; ++i) {
        if (kept[i] && kept[i]->capacity >= bytes &&
            (best < 0 || kept[i]->capacity < kept[best]->capacity)) {
            best = i;
        }
    }
    if (best < 0) return nullptr;
    BlockHeader* taken = kept[best];
    kept[best] = nullptr;
    return taken;
}

// Keeps a small block in place of the smallest kept one; frees what is not kept.
void Keep(BlockHeader* header) {
    ThreadBlocks& blocks = AllThreadBlocks::Mine();
    if (header->capacity <= kKeptBytes && blocks.listed) {
        int slot = 0;
        for (int i = 0; i < kKeptBlocks; ++i) {
            if (!blocks.kept[i]) {
                slot = i;
                break;
            }
            if (blocks.kept[i]->capacity < blocks.kept[slot]->capacity) slot = i;
        }
        std::swap(blocks.kept[slot], header);
    }
    if (header) free(header);
}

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
    long sum = 0;
    AllThreadBlocks::List().ForEach([&](const ThreadBlocks& blocks) {
        sum += __atomic_load_n(&blocks.inUse, __ATOMIC_RELAXED);
    });
    return SIZE_T(sum + __atomic_load_n(&endedInUse, __ATOMIC_RELAXED));
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    KxAllocHook hook = __atomic_load_n(&allocHook, __ATOMIC_ACQUIRE);
    if ((hook && !hook(bytes)) || bytes > SIZE_T(-1) - sizeof(BlockHeader)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BlockHeader* header = TakeKept(bytes);
    if (!header) {
        header = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + bytes));
        if (!header) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        header->capacity = bytes;
    }
    header->magic = kBlockMagic;
    header->bytes = bytes;
    if (flags & GMEM_ZEROINIT) memset(header + 1, 0, bytes);
    CountBlock(+1);
    return header + 1;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
    if (!HeaderOf(memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return memory;
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
    SetLastError(HeaderOf(memory) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    return FALSE;  // fixed memory holds no lock count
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
    CountBlock(-1);
    Keep(header);
    return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
    BlockHeader* header = HeaderOf(memory);
    return header ? header->bytes : 0;
}

}  // extern "C"
