// The way a call reaches the object behind a handle without a lock, writing only its thread's
// own mark (see handles.cpp): inline, since it is the whole cost of DeviceIoControl beyond the
// device's own.
#pragma once

#include "fault_context.h"
#include "handle_table.h"
#include "last_error.h"

namespace kxcompat {

// The object behind handle for one call on this thread, when that is of this kind; null with
// ERROR_INVALID_HANDLE set otherwise. Takes no lock; writes the thread's own call mark, which
// keeps the object, and once per handle the thread's number into its slot (see handles.cpp).
class HandleCall {
  public:
    HandleCall(HANDLE handle, ObjectKind kind);
    ~HandleCall();
    HandleCall(const HandleCall&) = delete;
    HandleCall& operator=(const HandleCall&) = delete;
    KernelObject* get() const { return object_; }

  private:
    KernelObject* object_ = nullptr;
    HandleSlot* marked_ = nullptr;
    HandleSlot* counted_ = nullptr;  // a nested call holds a counted reference instead
};

// Whether this thread is among the callers the open handle's slot records (read after the
// state, so of this handle and not of an earlier one in the slot), recording it if not; false
// when the handle closed meanwhile.
inline bool AmongCallers(HandleSlot* slot) {
    const DWORD callers = __atomic_load_n(&slot->callers, __ATOMIC_RELAXED);
    const DWORD mine = CallMarks::Mine().number;
    if (callers == kManyCallers || (callers == mine && mine)) return true;
    NoteCaller(slot, callers);
    return __atomic_load_n(&slot->state, __ATOMIC_SEQ_CST) & kOpen;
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
    // In one order with the closer's: it sees this mark, or this call sees the handle closed.
    (void)__atomic_exchange_n(&CallMarks::Mine().slot, slot, __ATOMIC_SEQ_CST);
    marked_ = slot;
    if ((__atomic_load_n(&slot->state, __ATOMIC_SEQ_CST) & kOpen) && AmongCallers(slot)) {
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
    // No fence: a closer that still sees this mark passes a barrier before it leaves the slot
    // to this call, after which this read sees the handle closed.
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
