/*
 * Routes Win32 device calls to the operations a host attached under a path. An open looks the path
 * up under one lock, calls the host outside it, and wraps the returned state in a kernel object.
 * That object keeps its own pointers to the operations and device, so control calls need neither
 * the lock nor the attachment. Detaching removes the entry first, then waits for opens already
 * under way.
 */
#include "kernel_object.h"
#include "lasting_object.h"
#include "handle_call.h"
#include "last_error.h"
#include "thread_io.h"

#include <kxdevice.h>
#include <strings.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kxcompat {
namespace {

// Held through unique_ptr so that an entry stays at its address while the vector grows or shrinks;
// an open in flight points at it. The ops table is not copied and must outlive the attachment and
// its handles.
struct Attachment {
    std::string path;
    const KxDeviceOps* ops;
    KxCancelProc cancel;
    void* device;
    int opensInFlight = 0;  // detach waits for these: the host may free the device after it
};

std::mutex& AttachLock() {
    return LastingObject<std::mutex>();
}

std::condition_variable& OpenFinished() {
    return LastingObject<std::condition_variable>();
}

std::vector<std::unique_ptr<Attachment>>& Attachments() {
    return LastingObject<std::vector<std::unique_ptr<Attachment>>>();
}

// The caller holds AttachLock for as long as it uses the iterator, since another attach or detach
// would invalidate it.
std::vector<std::unique_ptr<Attachment>>::iterator FindAttachment(const char* path) {
    auto& all = Attachments();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (strcasecmp((*it)->path.c_str(), path) == 0) return it;  // Win32 names ignore case
    }
    return all.end();
}

class DeviceHandle final : public KernelObject {
  public:
    // Takes over state, the non-null result of the host's open; the destructor hands it back
    // through close.
    DeviceHandle(const KxDeviceOps* ops, KxCancelProc cancel, void* device, void* state)
        : KernelObject(ObjectKind::Device),
          ops_(ops),
          cancel_(cancel),
          device_(device),
          state_(state) {}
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

  private:
    const KxDeviceOps* ops_;
    const KxCancelProc cancel_;
    void* device_;
    void* state_;
};

}  // namespace

// A null result has two meanings: with attached false the path is no device and no error is set
// here; with attached true the open failed and the last error says why.
KernelObject* OpenDeviceObject(LPCSTR path, bool* attached) {
    Attachment* a;
    {
        std::lock_guard<std::mutex> hold(AttachLock());
        auto it = FindAttachment(path);
        *attached = it != Attachments().end();
        if (!*attached) return nullptr;
        a = it->get();
        // From here the count, not the lock, keeps the entry alive.
        ++a->opensInFlight;
    }
    // Outside the lock: a host's open may itself attach or open devices.
    const KxDeviceOps* ops = a->ops;
    const KxCancelProc cancel = a->cancel;
    void* device = a->device;
    void* state = ops->open(device);
    {
        // The last touch of the entry: once the count is zero and the lock is free, a waiting
        // detach may destroy it. The code below therefore uses only the local copies.
        std::lock_guard<std::mutex> hold(AttachLock());
        --a->opensInFlight;
    }
    // Detaches of different paths share this condition, so all are woken and each rechecks its own
    // count.
    OpenFinished().notify_all();
    if (!state) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* handle = new (std::nothrow) DeviceHandle(ops, cancel, device, state);
    if (!handle) {
        // No object took over the state, so no destructor will close it.
        ops->close(device, state);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return handle;
}

}  // namespace kxcompat

using namespace kxcompat;

extern "C" {

namespace {

BOOL Attach(const char* path, const KxDeviceOps* ops, KxCancelProc cancel, void* device) {
    // Refusing an incomplete table here lets the later calls use the three operations without
    // testing them.
    if (!path || !ops || !ops->open || !ops->close || !ops->control) return FALSE;
    std::lock_guard<std::mutex> hold(AttachLock());
    if (FindAttachment(path) != Attachments().end()) return FALSE;
    try {
        Attachments().push_back(
            std::make_unique<Attachment>(Attachment{path, ops, cancel, device}));
    } catch (const std::bad_alloc&) {
        // An exception must not cross the C interface.
        return FALSE;
    }
    return TRUE;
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

// Must not be called from within the open of the same path: it would wait for that open to finish.
BOOL KxDetachDevice(const char* path) {
    if (!path) return FALSE;
    std::unique_lock<std::mutex> hold(AttachLock());
    auto it = FindAttachment(path);
    if (it == Attachments().end()) return FALSE;
    // Ownership moves out before the erase, so the count being waited on outlives the entry's
    // place in the list.
    std::unique_ptr<Attachment> detached = std::move(*it);
    Attachments().erase(it);
    // New opens no longer find it; those already inside open finish before the host may go.
    OpenFinished().wait(hold, [&] { return detached->opensInFlight == 0; });
    return TRUE;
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
