// Kernel objects: every HANDLE of the layer names a reference-counted kernel object. The table
// that maps handles to them is handle_table.h; a call's way to one is handle_call.h.
#pragma once

#include <windows.h>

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

// CreateFileA on a path that no device is attached at.
HANDLE CreateFileObject(LPCSTR path, DWORD access, DWORD disposition, DWORD flags);

// CreateFileA on an attached device path; null when no device is attached at path.
KernelObject* OpenDeviceObject(LPCSTR path, bool* attached);

}  // namespace kxcompat
