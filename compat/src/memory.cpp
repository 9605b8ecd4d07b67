// GlobalAlloc blocks are fixed: the HGLOBAL is the block's address, so GlobalLock and
// GlobalHandle are identities, as they are for GMEM_FIXED memory on Windows.
//
// A thread keeps the last blocks it gave back, up to kKeptBytes each, for its next
// GlobalAlloc of the same size class: a server call that takes and gives back the same block
// or two (the event worker's fetch included) then costs no trip to the heap, and a block never
// holds more than twice what it was asked for, so a small block that lives long (a
// registration's) never pins a large one. The count of blocks in use is kept per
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
// A call's request and reply, and one more: with two, a larger block an earlier call gave back
// stays kept, and a call of two blocks of one class takes one of them from the heap every time.
constexpr int kKeptBlocks = 3;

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

// The list is joined at a thread's first block, and again by a thread that frees one as it
// ends, after its record left the list.
__attribute__((noinline)) void ListMyBlocks() {
    // Other threads read the count as it stands, atomically, with no order to the blocks.
    KX_ATOMIC_VAR(AllThreadBlocks::Mine().inUse);
    AllThreadBlocks::List().ListMine();
}

void CountBlock(ThreadBlocks& blocks, long change) {
    if (!blocks.listed) ListMyBlocks();
    __atomic_store_n(&blocks.inUse, blocks.inUse + change, __ATOMIC_RELAXED);
}

// Sizes from 2^(n-1) + 1 to 2^n bytes.
int SizeClass(SIZE_T bytes) {
    return bytes <= 1 ? 0
                      : int(sizeof(unsigned long) * 8) - __builtin_clzl((unsigned long)bytes - 1);
}

// The smallest kept block of the request's size class that is large enough.
BlockHeader* TakeKept(ThreadBlocks& blocks, SIZE_T bytes) {
    const int sizeClass = SizeClass(bytes);
    BlockHeader** kept = blocks.kept;
    int best = -1;
    for (int i = 0; i < kKeptBlocks; ++i) {
        if (kept[i] && kept[i]->capacity >= bytes && SizeClass(kept[i]->capacity) == sizeClass &&
            (best < 0 || kept[i]->capacity < kept[best]->capacity)) {
            best = i;
        }
    }
    if (best < 0) return nullptr;
    BlockHeader* taken = kept[best];
    kept[best] = nullptr;
    return taken;
}

// From the heap, when no kept block serves.
__attribute__((noinline)) BlockHeader* NewBlock(SIZE_T bytes) {
    if (bytes > SIZE_T(-1) - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + bytes));
    if (header) header->capacity = bytes;
    return header;
}

// Keeps a small block in place of the smallest kept one; frees what is not kept.
void Keep(ThreadBlocks& blocks, BlockHeader* header) {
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

// Out of line, so the calls that succeed set up nothing for them.
__attribute__((noinline, cold)) void* InvalidBlock() {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

__attribute__((noinline, cold)) void* OutOfMemory() {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

}  // namespace

extern "C" {

void KxSetAllocHook(KxAllocHook hook) {
    __atomic_store_n(&allocHook, hook, __ATOMIC_SEQ_CST);
}

SIZE_T KxGlobalBlocksInUse(void) {
    long sum = 0;
    // The ended threads' total is read under the same lock as the walk, so a thread that ends
    // meanwhile counts in one of them only.
    AllThreadBlocks::List().ForEach(
        [&](const ThreadBlocks& blocks) {
            sum += __atomic_load_n(&blocks.inUse, __ATOMIC_RELAXED);
        },
        [&] { sum += __atomic_load_n(&endedInUse, __ATOMIC_RELAXED); });
    return SIZE_T(sum);
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    KxAllocHook hook = __atomic_load_n(&allocHook, __ATOMIC_ACQUIRE);
    if (hook && !hook(bytes)) return OutOfMemory();
    ThreadBlocks& blocks = AllThreadBlocks::Mine();
    BlockHeader* header = TakeKept(blocks, bytes);
    if (!header && !(header = NewBlock(bytes))) return OutOfMemory();
    header->magic = kBlockMagic;
    header->bytes = bytes;
    if (flags & GMEM_ZEROINIT) memset(header + 1, 0, bytes);
    CountBlock(blocks, +1);
    return header + 1;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
    return HeaderOf(memory) ? memory : InvalidBlock();
}

HGLOBAL WINAPI GlobalHandle(LPCVOID memory) {
    return HeaderOf(memory) ? const_cast<LPVOID>(memory) : InvalidBlock();
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    BlockHeader* header = HeaderOf(memory);
    if (!header) {
        InvalidBlock();
        return memory;
    }
    header->magic = 0;
    ThreadBlocks& blocks = AllThreadBlocks::Mine();
    CountBlock(blocks, -1);
    Keep(blocks, header);
    return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
    BlockHeader* header = HeaderOf(memory);
    return header ? header->bytes : 0;
}

}  // extern "C"
