// The handle table's slots, their indices and their retirement. A slot closed with no counted
// reference left is given back by whoever finds no call mark naming it: the closer, or the last
// marked call on it to end. A call writes its mark and reads the handle's state in one
// sequentially consistent order with the close, so a closer that finds no mark knows that every
// later call sees the handle closed. A call clears its mark without a fence, so a mark the closer
// finds may be one already cleared: only then does the closer pass a barrier with every running
// thread (ProcessBarrier) and look again; a call still marked after it sees the handle closed as
// it ends, and gives the slot back itself. So a close pays a barrier only beside a call on the
// same handle.
#include <mutex>
#include <new>
#include <vector>

#include "handle_table.h"
#include "last_error.h"
#include "lasting_object.h"
#include "process_barrier.h"

namespace kxcompat {
namespace {

// The listed marks by number, so that a close whose handle one thread has called looks at that
// thread's mark alone. A thread takes a free number as it lists its mark and gives it back as
// it ends, both without a lock; one that finds none free makes every handle it calls one of
// many callers'.
constexpr DWORD kNumberedMarks = 1024;
CallMark* markByNumber[kNumberedMarks];  // [number - 1]; read under the mark list's lock

// Whether any thread's call mark names the slot.
bool Marked(const HandleSlot* slot) {
    bool marked = false;
    CallMarks::List().ForEach([&](const CallMark& mark) {
        marked = marked || __atomic_load_n(&mark.slot, __ATOMIC_SEQ_CST) == slot;
    });
    return marked;
}

// Whether the mark of the slot's callers may name it: the one caller's, or any.
bool CallersMarked(const HandleSlot* slot, DWORD callers) {
    if (callers == kManyCallers) return Marked(slot);
    bool marked = false;
    CallMarks::List().Shared([&] {
        const CallMark* mark = __atomic_load_n(&markByNumber[callers - 1], __ATOMIC_ACQUIRE);
        marked = mark && __atomic_load_n(&mark->slot, __ATOMIC_SEQ_CST) == slot;
    });
    return marked;
}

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
    HANDLE Insert(KernelObject* object) {
        FreeIndices& kept = ThreadFreeIndices::Mine();
        DWORD index;
        if (kept.count) {
            index = kept.index[--kept.count];
        } else {
            // Listed before the table's lock is taken, which an ending thread takes under the
            // list's: then the indices it takes along are given back when it ends.
            if (!kept.listed) ListMyIndices();
            if (!TakeIndex(&kept, &index)) {
                object->Drop();
                return INVALID_HANDLE_VALUE;
            }
        }
        HandleSlot& slot = handleChunks[index >> kHandleChunkBits][index & (kHandleChunkSlots - 1)];
        slot.index = index;
        slot.object = object;
        // The opener is recorded as its caller from the start: a handle is mostly called by the
        // thread that opened it, whose first call then writes nothing more into the slot.
        __atomic_store_n(&slot.callers, CallMarks::Mine().number, __ATOMIC_RELAXED);
        KX_HAPPENS_BEFORE(&slot);
        __atomic_store_n(&slot.state, kOpen, __ATOMIC_RELEASE);
        return reinterpret_cast<HANDLE>(UINT_PTR(index + 1) * 4);
    }

    // Closed, with no counted reference: given back now unless a call is still in it, whose
    // end then gives it back.
    void Retire(HandleSlot* slot) {
        // After the close's change of the state: a thread that records itself among the
        // callers later then sees the handle closed.
        const DWORD callers = __atomic_load_n(&slot->callers, __ATOMIC_SEQ_CST);
        const DWORD mine = CallMarks::Mine().number;
        if (callers == 0 || (callers == mine && mine) || CallMarks::List().NoneListedButMine()) {
            // No call, or this thread's alone: a thread that lists its mark later sees the
            // slot closed.
            if (CallMarks::Mine().slot != slot) GiveBack(slot);  // else this thread's call
            return;
        }
        if (!CallersMarked(slot, callers)) {
            GiveBack(slot);
            return;
        }
        ProcessBarrier();
        if (!Marked(slot)) GiveBack(slot);
    }

    // Under the list's lock of the ending thread's record.
    void GiveBackIndices(FreeIndices* indices) {
        std::lock_guard<std::mutex> hold(lock_);
        while (indices->count) free_.push_back(indices->index[--indices->count]);
    }

  private:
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
        // The rest of the slot's cache line goes with it, so that threads opening and closing
        // at once do not write each other's lines; a chunk holds whole lines.
        while (kept->listed && used_ % kSlotsPerLine) kept->index[kept->count++] = used_++;
        return true;
    }

    __attribute__((noinline)) void ListMyIndices() { ThreadFreeIndices::List().ListMine(); }

    // The one that moves the state from closed to kFree gives the slot back.
    void GiveBack(HandleSlot* slot) {
        DWORD closed = 0;
        if (!__atomic_compare_exchange_n(&slot->state, &closed, kFree, false, __ATOMIC_ACQ_REL,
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
            for (HandleSlot& slot : made->slots) {
                KX_ATOMIC_VAR(slot.state);
                KX_ATOMIC_VAR(slot.callers);
            }

            __atomic_store_n(&chunk, &made->slots[0], __ATOMIC_RELEASE);
        }
        return chunk;
    }

    std::mutex lock_;  // the free list and the indices not used yet
    DWORD used_ = 0;
    std::vector<DWORD> free_;
};

// Made with the first handle and never destroyed (handles outlive exit()); a call can only
// name a handle once it exists. A detach may look for it before then, so the pointer is read
// and written atomically, and drd told so from the library's load on.
HandleTable* table = nullptr;
struct TableAtomic {
    TableAtomic() {
        KX_ATOMIC_VAR(table);
        KX_ATOMIC_VAR(markByNumber);
    }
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

void NumberMyMark() {
    CallMark& mine = CallMarks::Mine();
    for (DWORD i = 0; i < kNumberedMarks; ++i) {
        CallMark* free = nullptr;
        if (__atomic_compare_exchange_n(&markByNumber[i], &free, &mine, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED)) {
            mine.number = i + 1;
            return;
        }
    }
}

// Under the mark list's lock, held alone, so no close is looking at the mark.
void CallMarkEnded(CallMark* mark) {
    if (!mark->number) return;
    __atomic_store_n(&markByNumber[mark->number - 1], nullptr, __ATOMIC_RELEASE);
    mark->number = 0;
}

void NoteCaller(HandleSlot* slot, DWORD seen) {
    const DWORD mine = CallMarks::Mine().number;
    if (mine && seen == 0 &&
        __atomic_compare_exchange_n(&slot->callers, &seen, mine, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_RELAXED)) {
        return;
    }
    __atomic_store_n(&slot->callers, kManyCallers, __ATOMIC_SEQ_CST);
}

void RetireTableSlot(HandleSlot* slot) {
    Table()->Retire(slot);  // a slot not reserved was given out by the table, which exists
}

}  // namespace kxcompat
