// The way a call reaches the object behind a handle without a lock or an atomic
// read-modify-write (see handles.cpp): inline, since it is the whole cost of DeviceIoControl
// beyond the device's own.
#pragma once

#include "fault_context.h"
#include "kernel_object.h"
#include "last_error.h"
#include "thread_records.h"

namespace kxcompat {

constexpr DWORD kOpen = 0x80000000u;  // in HandleSlot::state
constexpr DWORD kFree = 0x40000000u;  // given back, or being given back
constexpr DWORD kHandleChunkBits = 10;
constexpr DWORD kHandleChunkSlots = 1u << kHandleChunkBits;
constexpr DWORD kHandleChunks = 1024;  // about a million handles

// Chunks of slots, made as handles need them and never freed.
extern HandleSlot* handleChunks[kHandleChunks];

// One per thread that has made a marked call; listed until the thread ends.
struct CallMark {
    HandleSlot* slot;
    CallMark* next;
    CallMark* prev;
    bool listed;
};
using CallMarks = ThreadRecords<CallMark>;

void ListCallMark();
void EndCallOnClosedHandle(HandleSlot* slot);

inline HandleSlot* LookupHandle(HANDLE handle) {
    const UINT_PTR value = reinterpret_cast<UINT_PTR>(handle);
    if (value == 0 || value % 4 != 0) return nullptr;
    const UINT_PTR index = value / 4 - 1;
    if (index >= kHandleChunks * kHandleChunkSlots) return nullptr;
    HandleSlot* chunk = __atomic_load_n(&handleChunks[index >> kHandleChunkBits], __ATOMIC_ACQUIRE);
    return chunk ? &chunk[index & (kHandleChunkSlots - 1)] : nullptr;
}

inline HandleCall::HandleCall(HANDLE handle, ObjectKind kind) {
    // A call made from within a marked call on this thread, or a thread's first call made while
    // it handles a fault, where listing its mark would allocate and lock: a counted reference.
    if (CallMarks::Mine().slot || (!CallMarks::Mine().listed && HandlingFault())) {
        counted_ = ReferenceHandle(handle, kind);
        object_ = counted_ ? counted_->object : nullptr;
        return;
    }
    HandleSlot* slot = LookupHandle(handle);
    if (!slot) {
        StoreLastError(ERROR_INVALID_HANDLE);
        return;
    }
    if (!CallMarks::Mine().listed) ListCallMark();
    // Seen before the read of the state by whoever retires after a ProcessBarrier.
    __atomic_store_n(&CallMarks::Mine().slot, slot, __ATOMIC_RELAXED);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    marked_ = slot;
    if (__atomic_load_n(&slot->state, __ATOMIC_ACQUIRE) & kOpen) {
        KX_HAPPENS_AFTER(slot);  // the insert that published the object
        KernelObject* object = slot->object;
        if (object->kind() == kind) {
            object_ = object;
            return;
        }
    }
    StoreLastError(ERROR_INVALID_HANDLE);
}

inline HandleCall::~HandleCall() {
    if (counted_) UnreferenceHandle(counted_);
    if (!marked_) return;
    KX_HAPPENS_BEFORE(marked_);  // this call's use of the object, before its retirement
    __atomic_store_n(&CallMarks::Mine().slot, nullptr, __ATOMIC_RELEASE);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    // Closed meanwhile: the closer may have seen this mark and left the slot to this call.
    if (!(__atomic_load_n(&marked_->state, __ATOMIC_ACQUIRE) & kOpen)) {
        EndCallOnClosedHandle(marked_);
    }
}

// The object behind a handle, of kind T, for a scope (see HandleCall).
template <class T>
class ObjectRef {
  public:
    ObjectRef(HANDLE handle, ObjectKind kind) : call_(handle, kind) {}
    T* operator->() const { return get(); }
    T* get() const { return static_cast<T*>(call_.get()); }
    explicit operator bool() const { return call_.get() != nullptr; }

  private:
    HandleCall call_;
};

}  // namespace kxcompat
