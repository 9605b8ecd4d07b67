#include "kernel_object.h"

#include <mutex>
#include <vector>

namespace kxcompat {
namespace {

// Handle values are multiples of 4, as on Windows, so 0 and INVALID_HANDLE_VALUE never occur.
class HandleTable {
  public:
    HANDLE Insert(KernelObject* object) {
        std::lock_guard<std::mutex> hold(lock_);
        size_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
            slots_[index] = object;
        } else {
            index = slots_.size();
            slots_.push_back(object);
        }
        return reinterpret_cast<HANDLE>((index + 1) * 4);
    }

    KernelObject* Reference(HANDLE handle, ObjectKind kind) {
        std::lock_guard<std::mutex> hold(lock_);
        KernelObject* object = Lookup(handle);
        if (!object || object->kind() != kind) return nullptr;
        object->Retain();
        return object;
    }

    KernelObject* Remove(HANDLE handle) {
        std::lock_guard<std::mutex> hold(lock_);
        KernelObject* object = Lookup(handle);
        if (object) {
            size_t index = IndexOf(handle);
            slots_[index] = nullptr;
            free_.push_back(index);
        }
        return object;
    }

  private:
    static size_t IndexOf(HANDLE handle) { return reinterpret_cast<UINT_PTR>(handle) / 4 - 1; }

    KernelObject* Lookup(HANDLE handle) const {
        UINT_PTR value = reinterpret_cast<UINT_PTR>(handle);
        if (value == 0 || value % 4 != 0) return nullptr;
        size_t index = IndexOf(handle);
        return index < slots_.size() ? slots_[index] : nullptr;
    }

    std::mutex lock_;
    std::vector<KernelObject*> slots_;
    std::vector<size_t> free_;
};

HandleTable& Handles() {
    static HandleTable* table = new HandleTable;  // never destroyed: handles outlive exit()
    return *table;
}

}  // namespace

HANDLE InsertHandle(KernelObject* object) {
    return Handles().Insert(object);
}

KernelObject* ReferenceHandle(HANDLE handle, ObjectKind kind) {
    KernelObject* object = Handles().Reference(handle, kind);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

}  // namespace kxcompat

using namespace kxcompat;

extern "C" {

BOOL WINAPI CloseHandle(HANDLE handle) {
    KernelObject* object = Handles().Remove(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Drop();
    return TRUE;
}

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                          LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool attached = false;
    if (KernelObject* device = OpenDeviceObject(fileName, &attached)) {
        HANDLE handle = InsertHandle(device);
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    if (attached) return INVALID_HANDLE_VALUE;  // the device refused the open
    return CreateFileObject(fileName, desiredAccess, creationDisposition, flagsAndAttributes);
}

}  // extern "C"
