// The handle table. Handle values are (index + 1) * 4, as on Windows, so 0 and
// INVALID_HANDLE_VALUE never occur. Slots live in chunks that are never freed, so even a stale
// handle reads a valid slot.
//
// A slot's state is kOpen while its handle is open, plus a count of counted references.
// Calls reach the object in one of two ways, neither taking a lock:
// - A marked call (HandleCall, the usual way): the thread writes the slot into its own call
//   mark, then checks that the handle is still open; no atomic read-modify-write at all. A
//   closer that might have missed such a mark does not free the object: it passes a barrier
//   with every running thread of the process (ProcessBarrier), then looks at every mark.
// - A counted reference, for a call made from within a marked call on the same thread: one
//   compare-and-swap on the count.
// Whoever finds the handle closed, no counted reference and no mark on the slot, the closer or
// the last call in flight, retires the slot: only then is the object released. So a call in
// flight keeps its object alive while another thread closes the handle.
#include <mutex>
#include <new>
#include <vector>

#include "fault_context.h"
#include "kernel_object.h"
#include "handle_call.h"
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

constexpr DWORD kReservedChunk = kHandleChunks - 1;
// Slots never given out read as given back, so a call on a handle value that never was one
// finds nothing to retire.
struct FreeSlots {
    constexpr FreeSlots() : slots() {
        for (HandleSlot& slot : slots) slot.state = kFree;
    }
    HandleSlot slots[kHandleChunkSlots];
};

FreeSlots reservedSlots;  // constant-initialised: ready before anything runs
HandleSlot* const reservedChunk = reservedSlots.slots;
bool reservedTaken[kReservedHandles];
alignas(alignof(max_align_t)) unsigned char reservedStorage[kReservedHandles][kReservedObjectBytes];

bool IsReserved(const HandleSlot* slot) {
    return slot >= reservedChunk && slot < reservedChunk + kHandleChunkSlots;
}

// A reserved object lives in its slot's storage, so a marked call that looks at the slot
// after it closed still reads an object (of the wrong kind for it, since marked calls are
// for devices): no marks need looking at, and no lock is taken.
void RetireReserved(HandleSlot* slot) {
    DWORD closed = 0;
    if (!__atomic_compare_exchange_n(&slot->state, &closed, kFree, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_RELAXED)) {
        return;
    }
    slot->object->~KernelObject();
    __atomic_store_n(&reservedTaken[slot - reservedChunk], false, __ATOMIC_RELEASE);
}

void Retire(HandleSlot* slot);

HandleSlot* ReferenceSlot(HANDLE handle) {
    HandleSlot* slot = LookupHandle(handle);
    if (!slot) return nullptr;
    DWORD state = __atomic_load_n(&slot->state, __ATOMIC_RELAXED);
    do {
        if (!(state & kOpen)) return nullptr;
    } while (!__atomic_compare_exchange_n(&slot->state, &state, state + 1, true, __ATOMIC_ACQUIRE,
                                          __ATOMIC_RELAXED));
    KX_HAPPENS_AFTER(slot);
    return slot;
}

void UnreferenceSlot(HandleSlot* slot) {
    KX_HAPPENS_BEFORE(slot);
    if (__atomic_sub_fetch(&slot->state, 1, __ATOMIC_ACQ_REL) == 0) Retire(slot);
}

// false when the handle is not open.
bool CloseSlot(HANDLE handle) {
    HandleSlot* slot = LookupHandle(handle);
    if (!slot) return false;
    KX_HAPPENS_BEFORE(slot);
    DWORD state = __atomic_load_n(&slot->state, __ATOMIC_RELAXED);
    do {
        if (!(state & kOpen)) return false;
    } while (!__atomic_compare_exchange_n(&slot->state, &state, state & ~kOpen, true,
                                          __ATOMIC_ACQ_REL, __ATOMIC_RELAXED));
    if ((state & ~kOpen) == 0) Retire(slot);
    return true;
}

class HandleTable {
  public:
    HANDLE Insert(KernelObject* object) {
        std::lock_guard<std::mutex> hold(lock_);
        DWORD index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            const bool full = used_ == kReservedChunk * kHandleChunkSlots;
            if (full || !ChunkFor(used_)) {
                object->Drop();
                StoreLastError(full ? ERROR_TOO_MANY_OPEN_FILES : ERROR_NOT_ENOUGH_MEMORY);
                return INVALID_HANDLE_VALUE;
            }
            index = used_++;
        }
        HandleSlot& slot = handleChunks[index >> kHandleChunkBits][index & (kHandleChunkSlots - 1)];
        slot.index = index;
        slot.object = object;
        KX_HAPPENS_BEFORE(&slot);
        __atomic_store_n(&slot.state, kOpen, __ATOMIC_RELEASE);
        return reinterpret_cast<HANDLE>(UINT_PTR(index + 1) * 4);
    }

    // Closed, no counted reference, and after the barrier no call mark on it: the one that
    // moves the state from 0 to kFree gives the slot back.
    void TryRetire(HandleSlot* slot) {
        ProcessBarrier();
        if (Marked(slot)) return;  // that call retires it when it ends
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
        {
            std::lock_guard<std::mutex> hold(lock_);
            free_.push_back(slot->index);
        }
        object->Drop();
    }

  private:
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
            for (HandleSlot& slot : made->slots) KX_ATOMIC_VAR(slot.state);
            __atomic_store_n(&chunk, &made->slots[0], __ATOMIC_RELEASE);
        }
        return chunk;
    }

    std::mutex lock_;  // Insert and the free list only
    DWORD used_ = 0;
    std::vector<DWORD> free_;
};

// Made with the first handle and never destroyed (handles outlive exit()); a call can only
// name a handle once it exists.
HandleTable* table = nullptr;

HandleTable* Table() {
    return __atomic_load_n(&table, __ATOMIC_ACQUIRE);
}

// A slot not reserved was given out by the table, which therefore exists.
void Retire(HandleSlot* slot) {
    if (IsReserved(slot)) {
        RetireReserved(slot);
    } else {
        Table()->TryRetire(slot);
    }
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

void* ClaimReservedHandle(DWORD* number) {
    for (DWORD i = 0; i < kReservedHandles; ++i) {
        if (!__atomic_exchange_n(&reservedTaken[i], true, __ATOMIC_ACQUIRE)) {
            *number = i;
            return reservedStorage[i];
        }
    }
    return nullptr;
}

HANDLE PublishReservedHandle(DWORD number, KernelObject* object) {
    __atomic_store_n(&handleChunks[kReservedChunk], &reservedChunk[0], __ATOMIC_RELEASE);
    HandleSlot& slot = reservedChunk[number];
    KX_ATOMIC_VAR(slot.state);
    const DWORD index = kReservedChunk * kHandleChunkSlots + number;
    slot.index = index;
    slot.object = object;
    __atomic_store_n(&slot.state, kOpen, __ATOMIC_RELEASE);
    return reinterpret_cast<HANDLE>(UINT_PTR(index + 1) * 4);
}

HandleSlot* ReferenceHandle(HANDLE handle, ObjectKind kind) {
    HandleSlot* slot = ReferenceSlot(handle);
    if (slot && slot->object->kind() == kind) return slot;
    if (slot) UnreferenceSlot(slot);
    StoreLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

void UnreferenceHandle(HandleSlot* slot) {
    UnreferenceSlot(slot);
}

HandleSlot* handleChunks[kHandleChunks];

// The mark is read by other threads without an order drd can see (ProcessBarrier gives it).
void ListCallMark() {
    KX_ATOMIC_VAR(CallMarks::Mine().slot);
    CallMarks::List().ListMine();
}

void EndCallOnClosedHandle(HandleSlot* slot) {
    Retire(slot);
}

}  // namespace kxcompat

using namespace kxcompat;

extern "C" {

BOOL WINAPI CloseHandle(HANDLE handle) {
    if (CloseSlot(handle)) return TRUE;
    StoreLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                          LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The list of attached devices is behind a lock that the faulting code may hold; while a
    // fault is handled only files are opened.
    if (HandlingFault())
        return CreateFileObject(fileName, desiredAccess, creationDisposition, flagsAndAttributes);
    bool attached = false;
    if (KernelObject* device = OpenDeviceObject(fileName, &attached)) {
        HANDLE handle = InsertHandle(device);
        if (handle != INVALID_HANDLE_VALUE) SetLastError(ERROR_SUCCESS);
        return handle;
    }
    if (attached) return INVALID_HANDLE_VALUE;  // the device refused the open
    return CreateFileObject(fileName, desiredAccess, creationDisposition, flagsAndAttributes);
}

}  // extern "C"
