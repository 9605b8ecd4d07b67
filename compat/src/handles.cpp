// Handles. Handle values are (index + 1) * 4, as on Windows, so 0 and
// INVALID_HANDLE_VALUE never occur. Slots live in chunks that are never freed, so even a stale
// handle reads a valid slot.
//
// A slot's state is kOpen while its handle is open, plus a count of counted references.
// Calls reach the object in one of two ways, neither taking a lock:
// - A marked call (HandleCall, the usual way): the thread writes the slot into its own call
//   mark with one locked exchange, then checks that the handle is still open and that the slot
//   records it among its callers (recording it, once per handle, if not); no lock.
// - A counted reference, for a call made from within a marked call on the same thread: one
//   compare-and-swap on the count.
// Whoever finds the handle closed and no counted reference left, the closer or the last call
// in flight, retires the slot; only when no call mark names it is the object released
// (handle_table.cpp), so a call in flight keeps its object alive while another thread closes
// the handle.
#include "fault_context.h"
#include "handle_table.h"
#include "last_error.h"

namespace kxcompat {
namespace {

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
    if (__atomic_sub_fetch(&slot->state, 1, __ATOMIC_SEQ_CST) == 0) Retire(slot);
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
                                          __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
    if ((state & ~kOpen) == 0) Retire(slot);
    return true;
}

// A slot not reserved was given out by the table.
void Retire(HandleSlot* slot) {
    if (IsReserved(slot)) {
        RetireReserved(slot);
    } else {
        RetireTableSlot(slot);
    }
}

}  // namespace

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

// The mark is read by other threads in the one order of sequentially consistent accesses, which
// drd does not follow.
void ListCallMark() {
    KX_ATOMIC_VAR(CallMarks::Mine().slot);
    NumberMyMark();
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
