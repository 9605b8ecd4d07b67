// The handle table: every HANDLE of the layer names a reference-counted kernel object, so a
// call in flight keeps its object alive while another thread closes the handle.
#pragma once

#include <windows.h>

// The count orders every use of an object before its deletion, through atomic operations that
// valgrind's drd does not take for synchronisation; it is told so. Outside valgrind these cost
// a few instructions.
#if __has_include(<valgrind/drd.h>)
#include <valgrind/drd.h>
#define KX_HAPPENS_BEFORE(address) ANNOTATE_HAPPENS_BEFORE(address)
#define KX_HAPPENS_AFTER(address) ANNOTATE_HAPPENS_AFTER(address)
#else
#define KX_HAPPENS_BEFORE(address)
#define KX_HAPPENS_AFTER(address)
#endif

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

// Takes over the caller's reference; INVALID_HANDLE_VALUE only when the table is full.
HANDLE InsertHandle(KernelObject* object);

// A new reference to the object behind handle when it is of that kind, else null with
// ERROR_INVALID_HANDLE set.
KernelObject* ReferenceHandle(HANDLE handle, ObjectKind kind);

// Holds one reference for a scope.
template <class T>
class ObjectRef {
public:
    ObjectRef(HANDLE handle, ObjectKind kind)
        : object_(static_cast<T*>(ReferenceHandle(handle, kind))) {}
    ~ObjectRef() {
        if (object_) object_->Drop();
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    T* operator->() const { return object_; }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_;
};

// CreateFileA on a path that no device is attached at.
HANDLE CreateFileObject(LPCSTR path, DWORD access, DWORD disposition, DWORD flags);

// CreateFileA on an attached device path; null when no device is attached at path.
KernelObject* OpenDeviceObject(LPCSTR path, bool* attached);

}  // namespace kxcompat
