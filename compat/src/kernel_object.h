// Kernel objects and the handle table: every HANDLE of the layer names a reference-counted
// kernel object, and a call in flight keeps its object alive while another thread closes the
// handle.
#pragma once

#include <windows.h>

#include <stddef.h>

#include <new>
#include <utility>

// The count orders every use of an object before its deletion, through atomic operations that
// valgrind's drd does not take for synchronisation; it is told so (kxdrd.h).
#include <kxdrd.h>

namespace kxcompat {

enum class ObjectKind { Device, File, Thread, Mutex, Event };

class KernelObject {
  public:
    explicit KernelObject(ObjectKind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    ObjectKind kind() const { return kind_; }
    void Retain() { __atomic_add_fetch(&references_, 1, __ATOMIC_ACQ_REL); }
    void Drop() {
        KX_HAPPENS_BEFORE(&references_);
        if (__atomic_sub_fetch(&references_, 1, __ATOMIC_ACQ_REL) == 0) {
            KX_HAPPENS_AFTER(&references_);
            delete this;
        }
    }

  private:
    const ObjectKind kind_;
    long references_ = 1;
};

// A handle's place in the table: the object and the count of references to it through the
// handle (see handles.cpp).
struct HandleSlot {
    DWORD state;
    DWORD index;
    KernelObject* object;
};

// Takes over the caller's reference; INVALID_HANDLE_VALUE, the object released and the last
// error set, when the table is full or cannot grow.
HANDLE InsertHandle(KernelObject* object);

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

// The object behind handle for one call on this thread, when that is of this kind; null with
// ERROR_INVALID_HANDLE set otherwise. Takes no lock and makes no atomic read-modify-write: the
// thread's call mark keeps the object (see handles.cpp).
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

// CreateFileA on a path that no device is attached at.
HANDLE CreateFileObject(LPCSTR path, DWORD access, DWORD disposition, DWORD flags);

// CreateFileA on an attached device path; null when no device is attached at path.
KernelObject* OpenDeviceObject(LPCSTR path, bool* attached);

}  // namespace kxcompat
