// GlobalAlloc blocks are fixed: the HGLOBAL is the block's address, so GlobalLock and
// GlobalHandle are identities, as they are for GMEM_FIXED memory on Windows.
//
// A thread keeps the last blocks it gave back, up to kKeptBytes each, for its next
// GlobalAlloc: a server call that takes and gives back the same block or two then costs no
// trip to the heap. The count of blocks in use is kept per thread too, so neither GlobalAlloc
// nor GlobalFree makes an atomic read-modify-write.
#include <kxdevice.h>
#include <pthread.h>
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <utility>

namespace {

constexpr DWORD kBlockMagic = 0x4B584742;  // "BGXK"
constexpr SIZE_T kKeptBytes = 8192;
constexpr int kKeptBlocks = 2;

struct alignas(8) BlockHeader {
    DWORD magic;
    SIZE_T bytes;     // asked for
    SIZE_T capacity;  // allocated
};

struct ThreadBlocks {
    BlockHeader* kept[kKeptBlocks];
    long inUse;  // this thread's allocations less its frees; read by KxGlobalBlocksInUse
    bool listed;
    ThreadBlocks* next;
    ThreadBlocks* prev;
};

__thread ThreadBlocks threadBlocks __attribute__((tls_model("initial-exec")));

KxAllocHook allocHook = nullptr;

// Every thread's counts, and those of threads that have ended.
class BlockCounts {
  public:
    BlockCounts() {
        pthread_key_create(&end_, &BlockCounts::AtThreadEnd);
        pthread_atfork(nullptr, nullptr, &BlockCounts::OnlyThisThreadAfterFork);
    }

    void List(ThreadBlocks* blocks) {
        std::lock_guard<std::mutex> hold(lock_);
        blocks->next = head_;
        blocks->prev = nullptr;
        if (head_) head_->prev = blocks;
        head_ = blocks;
        blocks->listed = true;
        pthread_setspecific(end_, blocks);
    }

    long InUse() {
        std::lock_guard<std::mutex> hold(lock_);
        long sum = ended_;
        for (ThreadBlocks* b = head_; b; b = b->next)
            sum += __atomic_load_n(&b->inUse, __ATOMIC_RELAXED);
        return sum;
    }

  private:
    static void AtThreadEnd(void* blocks);
    static void OnlyThisThreadAfterFork();

    std::mutex lock_;
    ThreadBlocks* head_ = nullptr;
    long ended_ = 0;
    pthread_key_t end_;
};

BlockCounts& Counts() {
    static BlockCounts* counts = new BlockCounts;  // never destroyed: threads outlive exit()
    return *counts;
}

void BlockCounts::AtThreadEnd(void* ended) {
    auto* blocks = static_cast<ThreadBlocks*>(ended);
    for (BlockHeader*& kept : blocks->kept) {
        free(kept);
        kept = nullptr;
    }
    BlockCounts& counts = Counts();
    std::lock_guard<std::mutex> hold(counts.lock_);
    counts.ended_ += blocks->inUse;
    blocks->inUse = 0;
    (blocks->prev ? blocks->prev->next : counts.head_) = blocks->next;
    if (blocks->next) blocks->next->prev = blocks->prev;
    blocks->listed = false;
}

// The other threads are gone; what they held stays counted.
void BlockCounts::OnlyThisThreadAfterFork() {
    BlockCounts& counts = Counts();
    new (&counts.lock_) std::mutex;
    for (ThreadBlocks* b = counts.head_; b; b = b->next) {
        if (b != &threadBlocks) counts.ended_ += b->inUse;
    }
    counts.head_ = nullptr;
    if (threadBlocks.listed) {
        threadBlocks.next = threadBlocks.prev = nullptr;
        counts.head_ = &threadBlocks;
    }
}

void CountBlock(long change) {
    ThreadBlocks& blocks = threadBlocks;
    if (!blocks.listed) Counts().List(&blocks);
    __atomic_store_n(&blocks.inUse, blocks.inUse + change, __ATOMIC_RELAXED);
}

// A kept block large enough, the smallest such.
BlockHeader* TakeKept(SIZE_T bytes) {
    int best = -1;
    for (int i = 0; i < kKeptBlocks; ++i) {
        BlockHeader* kept = threadBlocks.kept[i];
        if (kept && kept->capacity >= bytes &&
            (best < 0 || kept->capacity < threadBlocks.kept[best]->capacity)) {
            best = i;
        }
    }
    if (best < 0) return nullptr;
    BlockHeader* taken = threadBlocks.kept[best];
    threadBlocks.kept[best] = nullptr;
    return taken;
}

// Keeps a small block in place of the smallest kept one; frees what is not kept.
void Keep(BlockHeader* header) {
    if (header->capacity <= kKeptBytes && threadBlocks.listed) {
        int slot = 0;
        for (int i = 0; i < kKeptBlocks; ++i) {
            if (!threadBlocks.kept[i]) {
                slot = i;
                break;
            }
            if (threadBlocks.kept[i]->capacity < threadBlocks.kept[slot]->capacity) slot = i;
        }
        std::swap(threadBlocks.kept[slot], header);
    }
    free(header);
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
    return SIZE_T(Counts().InUse());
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
