#include "attachments.h"
#include "handle_call.h"
#include "kernel_object.h"
#include "last_error.h"
#include "substitute_driver.h"
#include "thread_io.h"

#include <kxdevice.h>

#include <new>

namespace kxcompat {
namespace {

class DeviceHandle final : public KernelObject {
  public:
    DeviceHandle(const KxDeviceOps* ops, KxCancelProc cancel, void* device, void* state,
                 DWORD instance)
        : KernelObject(ObjectKind::Device),
          ops_(ops),
          cancel_(cancel),
          device_(device),
          state_(state),
          instance_(instance) {}
    ~DeviceHandle() override { ops_->close(device_, state_); }

    BOOL Control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength,
                 DWORD* returned) {
        // Without a cancel procedure, or without a ThreadIo, the call simply runs unregistered.
        // Otherwise Begin and End bracket it on this thread, and End runs whether control
        // succeeded or not.
        ThreadIo* io = cancel_ ? CurrentThreadIo() : nullptr;
        if (io) io->Begin(cancel_, device_, state_);
        BOOL ok = ops_->control(device_, state_, code, in, inLength, out, outLength, returned);
        if (io) io->End();
        return ok;
    }

    DWORD instance() const { return instance_; }

  private:
    const KxDeviceOps* ops_;
    const KxCancelProc cancel_;
    void* device_;
    void* state_;
    const DWORD instance_;
};

KernelObject* OpenAttached(LPCSTR path, bool* attached) {
    Attachment a;
    void* state;
    {
        AttachmentOpen open(path);
        *attached = open.get() != nullptr;
        if (!*attached) return nullptr;
        a = *open.get();
        // Kept only while the host opens; it may itself attach or open devices.
        state = a.ops->open(a.device);
    }
    const KxDeviceOps* ops = a.ops;
    const KxCancelProc cancel = a.cancel;
    void* device = a.device;
    const DWORD instance = a.instance;
    if (!state) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* handle = new (std::nothrow) DeviceHandle(ops, cancel, device, state, instance);
    if (!handle) {
        ops->close(device, state);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return handle;
}

}  // namespace

KernelObject* OpenDeviceObject(LPCSTR path, bool* attached) {
    KernelObject* object = OpenAttached(path, attached);
    // The driver library, when the environment asks for it, attaches itself at the first open
    // that finds nothing; outside that open, since it attaches.
    if (!*attached && AttachSubstituteDriver()) object = OpenAttached(path, attached);
    return object;
}

}  // namespace kxcompat

using namespace kxcompat;

extern "C" {

namespace {

BOOL Attach(const char* path, const KxDeviceOps* ops, KxCancelProc cancel, void* device) {
    if (!path || !ops || !ops->open || !ops->close || !ops->control) return FALSE;
    return AddAttachment(path, ops, cancel, device);
}

}  // namespace

BOOL KxAttachDevice(const char* path, const KxDeviceOps* ops, void* device) {
    return Attach(path, ops, nullptr, device);
}

BOOL KxAttachCancellableDevice(const char* path, const KxCancellableDeviceOps* ops, void* device) {
    // Attach takes a null cancel to mean a plain device, so a missing one has to be refused before
    // it gets there.
    if (!ops || !ops->cancel) return FALSE;
    return Attach(path, &ops->ops, ops->cancel, device);
}

BOOL KxDetachDevice(const char* path) {
    if (!path || !RemoveAttachment(path)) return FALSE;
    return TRUE;
}

DWORD KxDeviceInstanceOf(HANDLE handle) {
    ObjectRef<DeviceHandle> device(handle, ObjectKind::Device);
    return device ? device->instance() : 0;
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                            LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                            LPOVERLAPPED /*overlapped*/) {
    HandleCall call(device, ObjectKind::Device);
    auto* handle = static_cast<DeviceHandle*>(call.get());
    if (!handle) return FALSE;
    DWORD returned = 0;
    // Cleared first, so that an error left by an earlier call is not taken for this one's.
    StoreLastError(ERROR_SUCCESS);
    BOOL ok =
        handle->Control(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, &returned);
    // A failed call reports 0 bytes, whatever count the host stored.
    if (bytesReturned) *bytesReturned = ok ? returned : 0;
    return ok;
}

}  // extern "C"
