// The handle table's slots, their indices and their retirement. A retiring thread that is the
// only one with a listed call mark gives the slot back at once: a thread that lists its mark
// later sees the slot closed. Otherwise a mark may not be visible yet, so the slot waits,
// marked kRetiring, for a barrier with every running thread of the process (ProcessBarrier)
// after which every mark is seen. One barrier serves every slot that waits: closes that meet
// leave their slots to the one already passing a barrier, so closes on many threads share
// barriers instead of queueing for one each, and a close that meets no other still gives its
// object back before it returns.
#include <mutex>
#include <new>
#include <vector>

#include "handle_table.h"
#include "last_error.h"
#include "lasting_object.h"
#include "process_barrier.h"

namespace kxcompat {
namespace {

// Whether any thread's call mark names the slot.
bool Marked(const HandleSlot* slot) {
    bool marked = false;
    CallMarks::List().ForEach([&](const CallMark& mark) {
        marked = marked || __atomic_load_n(&mark.slot, __ATOMIC_RELAXED) == slot;
    });
    return marked;
}

// Every thread's call mark as read after a barrier, looked at without the list's lock.
class MarkSnapshot {
  public:
    MarkSnapshot() {
        CallMarks::List().ForEach([&](const CallMark& mark) {
            if (count_ < kKept) marks_[count_] = __atomic_load_n(&mark.slot, __ATOMIC_RELAXED);
            ++count_;
        });
    }
    bool Names(const HandleSlot* slot) const {
        if (count_ > kKept) return Marked(slot);  // too many threads to keep: look again
        for (DWORD i = 0; i < count_; ++i) {
            if (marks_[i] == slot) return true;
        }
        return false;
    }

  private:
    static constexpr DWORD kKept = 64;
    const HandleSlot* marks_[kKept];
    DWORD count_ = 0;
};

// A thread keeps the last indices it gave back for its next handles, so that opens and
// closes on many threads meet neither on the table's lock nor on each other's slots.
struct FreeIndices {
    static constexpr DWORD kKept = 64;
    DWORD index[kKept];
    DWORD count;
    FreeIndices* next;
    FreeIndices* prev;
    bool listed;
};
void IndicesEnded(FreeIndices* indices);
using ThreadFreeIndices = ThreadRecords<FreeIndices, &IndicesEnded>;

class HandleTable {
  public:
    HandleTable() {
        KX_ATOMIC_VAR(waiting_);
        KX_ATOMIC_VAR(retiring_);
    }

    HANDLE Insert(KernelObject* object) {
        FreeIndices& kept = ThreadFreeIndices::Mine();
        DWORD index;
        if (kept.count) {
            index = kept.index[--kept.count];
        } else if (!TakeIndex(&kept, &index)) {
            object->Drop();
            return INVALID_HANDLE_VALUE;
        }
        HandleSlot& slot = handleChunks[index >> kHandleChunkBits][index & (kHandleChunkSlots - 1)];
        slot.index = index;
        slot.object = object;
        KX_HAPPENS_BEFORE(&slot);
        __atomic_store_n(&slot.state, kOpen, __ATOMIC_RELEASE);
        return reinterpret_cast<HANDLE>(UINT_PTR(index + 1) * 4);
    }

    // Closed, with no counted reference: given back now when no other thread can hold a mark
    // on it, else after a barrier.
    void Retire(HandleSlot* slot) {
        if (CallMarks::List().NoneListedButMine()) {
            if (CallMarks::Mine().slot != slot) GiveBack(slot, 0);  // else this thread's call
            // What waited for a barrier while other threads had marks needs none now.
            if (__atomic_load_n(&waiting_, __ATOMIC_RELAXED)) RetireWaiting(false);
            return;
        }
        DWORD closed = 0;
        if (__atomic_compare_exchange_n(&slot->state, &closed, kRetiring, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED)) {
            Wait(slot);
        } else if (closed != kRetiring) {
            return;  // given back already
        }
        RetireWaiting(true);
    }

    // A thread at a time passes the barrier for every waiting slot; a thread that finds
    // another doing so leaves its slot to it, and a slot still marked after the barrier waits
    // for its call's end, which sees it closed. The rounds go on while slots come from other
    // threads, boundedly, so a thread among a stream of closes returns; what is left then goes
    // at the next close.
    void RetireWaiting(bool barrier) {
        for (int round = 0; round < kRounds; ++round) {
            // Read first: closes that meet a holder leave without writing to its line.
            if (__atomic_load_n(&retiring_, __ATOMIC_RELAXED) ||
                __atomic_exchange_n(&retiring_, true, __ATOMIC_ACQUIRE)) {
                return;
            }
            KX_HAPPENS_AFTER(&retiring_);
            HandleSlot* batch = __atomic_exchange_n(&waiting_, nullptr, __ATOMIC_ACQUIRE);
            KX_HAPPENS_AFTER(&waiting_);
            if (batch && barrier) ProcessBarrier();
            DWORD stillMarked = 0;
            if (batch) {
                const MarkSnapshot marks;
                while (HandleSlot* slot = batch) {
                    batch = __atomic_load_n(&slot->nextWaiting, __ATOMIC_RELAXED);
                    if (marks.Names(slot)) {
                        Wait(slot);
                        ++stillMarked;
                    } else {
                        GiveBack(slot, kRetiring);
                    }
                }
            }
            // Only the holder takes the list, so it may walk it: more than it put back means
            // slots came from other closes meanwhile.
            DWORD waiting = 0;
            for (HandleSlot* slot = __atomic_load_n(&waiting_, __ATOMIC_ACQUIRE); slot;
                 slot = __atomic_load_n(&slot->nextWaiting, __ATOMIC_RELAXED)) {
                ++waiting;
            }
            KX_HAPPENS_BEFORE(&retiring_);
            __atomic_store_n(&retiring_, false, __ATOMIC_RELEASE);
            if (waiting == stillMarked) return;
        }
    }

    // Under the list's lock of the ending thread's record.
    void GiveBackIndices(FreeIndices* indices) {
        std::lock_guard<std::mutex> hold(lock_);
        while (indices->count) free_.push_back(indices->index[--indices->count]);
    }

  private:
    static constexpr int kRounds = 4;

    // false, with the last error set, when the table is full or cannot grow. Takes half a
    // thread's kept indices at once, so that a thread that gives back more than it takes (one
    // that gives back what other threads closed) and one that takes more meet on the lock
    // once every few handles.
    bool TakeIndex(FreeIndices* kept, DWORD* index) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!free_.empty()) {
            *index = free_.back();
            free_.pop_back();
            if (kept->listed) {
                while (kept->count < FreeIndices::kKept / 2 && !free_.empty()) {
                    kept->index[kept->count++] = free_.back();
                    free_.pop_back();
                }
            }
            return true;
        }
        const bool full = used_ == kReservedChunk * kHandleChunkSlots;
        if (full || !ChunkFor(used_)) {
            StoreLastError(full ? ERROR_TOO_MANY_OPEN_FILES : ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        *index = used_++;
        return true;
    }

    __attribute__((noinline)) void ListMyIndices() { ThreadFreeIndices::List().ListMine(); }

    // Pushed without a lock: the list is only ever taken whole, never popped, so a push needs
    // no more than to swap in the head it linked to.
    void Wait(HandleSlot* slot) {
        HandleSlot* head = __atomic_load_n(&waiting_, __ATOMIC_RELAXED);
        do {
            __atomic_store_n(&slot->nextWaiting, head, __ATOMIC_RELAXED);
            KX_HAPPENS_BEFORE(&waiting_);
        } while (!__atomic_compare_exchange_n(&waiting_, &head, slot, true, __ATOMIC_RELEASE,
                                              __ATOMIC_RELAXED));
    }

    // The one that moves the state from `from` to kFree gives the slot back.
    void GiveBack(HandleSlot* slot, DWORD from) {
        if (!__atomic_compare_exchange_n(&slot->state, &from, kFree, false, __ATOMIC_ACQ_REL,
                                         __ATOMIC_RELAXED)) {
            return;
        }
        // After every call that used the object: the marks' ends, the counted references'
        // and the close.
        KX_HAPPENS_AFTER(slot);
        KernelObject* object = slot->object;
        slot->object = nullptr;
        FreeIndices& kept = ThreadFreeIndices::Mine();
        if (!kept.listed) ListMyIndices();
        if (kept.count == FreeIndices::kKept) {
            std::lock_guard<std::mutex> hold(lock_);
            while (kept.count > FreeIndices::kKept / 2) free_.push_back(kept.index[--kept.count]);
        }
        kept.index[kept.count++] = slot->index;
        object->Drop();
    }

    // Under the lock; the chunk of a new index is made before the index is handed out, and the
    // free list given room for all its slots, so a retire never allocates.
    HandleSlot* ChunkFor(DWORD index) {
        HandleSlot*& chunk = handleChunks[index >> kHandleChunkBits];
        if (!chunk) {
            try {
                free_.reserve(index + kHandleChunkSlots);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            auto* made = new (std::nothrow) FreeSlots;
            if (!made) return nullptr;
            // The list's links are ordered by the swaps of its head, which drd is told of.
            for (HandleSlot& slot : made->slots) {
                KX_ATOMIC_VAR(slot.state);
                KX_ATOMIC_VAR(slot.nextWaiting);
            }

            __atomic_store_n(&chunk, &made->slots[0], __ATOMIC_RELEASE);
        }
        return chunk;
    }

    std::mutex lock_;  // the free list and the indices not used yet
    DWORD used_ = 0;
    std::vector<DWORD> free_;
    HandleSlot* waiting_ = nullptr;  // linked through nextWaiting
    bool retiring_ = false;          // held by the thread that gives waiting slots back
};

// Made with the first handle and never destroyed (handles outlive exit()); a call can only
// name a handle once it exists. A detach may look for it before then, so the pointer is read
// and written atomically, and drd told so from the library's load on.
HandleTable* table = nullptr;
struct TableAtomic {
    TableAtomic() { KX_ATOMIC_VAR(table); }
} tableAtomic;

HandleTable* Table() {
    return __atomic_load_n(&table, __ATOMIC_ACQUIRE);
}

// Indices come from the table, which therefore exists.
void IndicesEnded(FreeIndices* indices) {
    if (indices->count) Table()->GiveBackIndices(indices);
}

}  // namespace

HANDLE InsertHandle(KernelObject* object) {
    static HandleTable* made = [] {
        CallMarks::List();  // before any handle exists, so a marked call never has to make it
        static LastingStorage<HandleTable> storage;
        HandleTable* t = storage.Build();
        __atomic_store_n(&table, t, __ATOMIC_RELEASE);
        return t;
    }();
    return made->Insert(object);
}

void RetireTableSlot(HandleSlot* slot) {
    Table()->Retire(slot);  // a slot not reserved was given out by the table, which exists
}

void RetireClosedHandles() {
    if (HandleTable* t = Table()) t->RetireWaiting(true);
}

}  // namespace kxcompat
