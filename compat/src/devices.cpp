#include "kernel_object.h"

#include <kxdevice.h>
#include <strings.h>

#include <mutex>
#include <string>
#include <vector>

namespace kxcompat {
namespace {

struct Attachment {
    std::string path;
    const KxDeviceOps* ops;
    void* device;
};

std::mutex& AttachLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::vector<Attachment>& Attachments() {
    static auto* attachments = new std::vector<Attachment>;
    return *attachments;
}

Attachment* FindAttachment(const char* path) {
    for (Attachment& a : Attachments()) {
        if (strcasecmp(a.path.c_str(), path) == 0) return &a;  // Win32 names ignore case
    }
    return nullptr;
}

class DeviceHandle final : public KernelObject {
  public:
    DeviceHandle(const KxDeviceOps* ops, void* device, void* state)
        : KernelObject(ObjectKind::Device), ops_(ops), device_(device), state_(state) {}
    ~DeviceHandle() override { ops_->close(device_, state_); }

    BOOL Control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength,
                 DWORD* returned) {
        return ops_->control(device_, state_, code, in, inLength, out, outLength, returned);
    }

  private:
    const KxDeviceOps* ops_;
    void* device_;
    void* state_;
};

}  // namespace

KernelObject* OpenDeviceObject(LPCSTR path, bool* attached) {
    const KxDeviceOps* ops;
    void* device;
    {
        std::lock_guard<std::mutex> hold(AttachLock());
        Attachment* a = FindAttachment(path);
        *attached = a != nullptr;
        if (!a) return nullptr;
        ops = a->ops;
        device = a->device;
    }
    // Outside the lock: a host's open may itself attach or open devices.
    void* state = ops->open(device);
    if (!state) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return new DeviceHandle(ops, device, state);
}

}  // namespace kxcompat

using namespace kxcompat;

extern "C" {

BOOL KxAttachDevice(const char* path, const KxDeviceOps* ops, void* device) {
    if (!path || !ops || !ops->open || !ops->close || !ops->control) return FALSE;
    std::lock_guard<std::mutex> hold(AttachLock());
    if (FindAttachment(path)) return FALSE;
    Attachments().push_back(Attachment{path, ops, device});
    return TRUE;
}

BOOL KxDetachDevice(const char* path) {
    if (!path) return FALSE;
    std::lock_guard<std::mutex> hold(AttachLock());
    std::vector<Attachment>& all = Attachments();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (strcasecmp(it->path.c_str(), path) == 0) {
            all.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                            LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                            LPOVERLAPPED /*overlapped*/) {
    ObjectRef<DeviceHandle> handle(device, ObjectKind::Device);
    if (!handle) return FALSE;
    DWORD returned = 0;
    SetLastError(ERROR_SUCCESS);
    BOOL ok =
        handle->Control(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, &returned);
    if (bytesReturned) *bytesReturned = ok ? returned : 0;
    return ok;
}

}  // extern "C"
