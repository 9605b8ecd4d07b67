// The handle table: a handle's slot, the object it names and the references to it through the
// handle, and the thread call marks that keep a closed handle's object for the calls still in
// it (handles.cpp says how).
#pragma once

#include <stddef.h>

#include <new>
#include <utility>

#include "kernel_object.h"
#include "thread_records.h"

namespace kxcompat {

struct HandleSlot {
    DWORD state;
    DWORD index;
    KernelObject* object;
    // Which threads have made marked calls on the handle: none (0), one (its mark's number),
    // or more (kManyCallers). A close looks at that one thread's mark only.
    DWORD callers;
};

constexpr DWORD kOpen = 0x80000000u;  // in HandleSlot::state
constexpr DWORD kFree = 0x40000000u;  // given back, or being given back
constexpr DWORD kHandleChunkBits = 10;
constexpr DWORD kHandleChunkSlots = 1u << kHandleChunkBits;
constexpr DWORD kHandleChunks = 1024;  // about a million handles

// Chunks of slots, made as handles need them and never freed; the last holds the reserved
// handles.
extern HandleSlot* handleChunks[kHandleChunks];
constexpr DWORD kReservedChunk = kHandleChunks - 1;

// Slots never given out read as given back, so a call on a handle value that never was one
// finds nothing to retire. Chunks start on a cache line, so the table can hand a thread
// whole lines of slots.
constexpr DWORD kSlotsPerLine = 64 / sizeof(HandleSlot);
struct alignas(64) FreeSlots {
    constexpr FreeSlots() : slots() {
        for (HandleSlot& slot : slots) slot.state = kFree;
    }
    HandleSlot slots[kHandleChunkSlots];
};

inline HandleSlot* LookupHandle(HANDLE handle) {
    const UINT_PTR value = reinterpret_cast<UINT_PTR>(handle);
    if (value == 0 || value % 4 != 0) return nullptr;
    const UINT_PTR index = value / 4 - 1;
    if (index >= kHandleChunks * kHandleChunkSlots) return nullptr;
    HandleSlot* chunk = __atomic_load_n(&handleChunks[index >> kHandleChunkBits], __ATOMIC_ACQUIRE);
    return chunk ? &chunk[index & (kHandleChunkSlots - 1)] : nullptr;
}

// One per thread that has made a marked call; listed until the thread ends.
struct CallMark {
    HandleSlot* slot;
    DWORD number;  // 1 and up while listed, if one was free; 0: none
    CallMark* next;
    CallMark* prev;
    bool listed;
};
void CallMarkEnded(CallMark* mark);
using CallMarks = ThreadRecords<CallMark, &CallMarkEnded>;

constexpr DWORD kManyCallers = 0xFFFFFFFFu;

void ListCallMark();
void NumberMyMark();  // before the mark is listed
// Records this thread among the slot's callers, in one order with the close's look at them;
// out of line, since a thread does it once per handle.
void NoteCaller(HandleSlot* slot, DWORD seen);
void EndCallOnClosedHandle(HandleSlot* slot);

// Takes over the caller's reference; INVALID_HANDLE_VALUE, the object released and the last
// error set, when the table is full or cannot grow.
HANDLE InsertHandle(KernelObject* object);

// A slot of a handle the table gave out, closed and with no counted reference left.
void RetireTableSlot(HandleSlot* slot);

// Handles for callers that may neither allocate nor take a lock (the fault filter): a few
// slots set aside, each with static storage in which its object is built. Closing the handle
// destroys the object in place; its storage goes back with the slot.
constexpr DWORD kReservedHandles = 4;
constexpr size_t kReservedObjectBytes = 32;
void* ClaimReservedHandle(DWORD* number);  // null when all are taken
HANDLE PublishReservedHandle(DWORD number, KernelObject* object);

// INVALID_HANDLE_VALUE, with nothing built, when all reserved handles are taken.
template <class T, class... Args>
HANDLE InsertReservedHandle(Args&&... args) {
    static_assert(sizeof(T) <= kReservedObjectBytes && alignof(T) <= alignof(max_align_t),
                  "a reserved object fits its slot's storage");
    DWORD number = 0;
    void* storage = ClaimReservedHandle(&number);
    if (!storage) return INVALID_HANDLE_VALUE;
    return PublishReservedHandle(number, new (storage) T(std::forward<Args>(args)...));
}

// A reference through handle to its object when that is of this kind, else null with
// ERROR_INVALID_HANDLE set. Takes no lock.
HandleSlot* ReferenceHandle(HANDLE handle, ObjectKind kind);
void UnreferenceHandle(HandleSlot* slot);

}  // namespace kxcompat
