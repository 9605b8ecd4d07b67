#include "support/misbehaving_device.h"

#include <kxdevice.h>
#include <string.h>

#include <stdexcept>

#include <kestrix/protocol.h>

#include "support/wire_bytes.h"

namespace kxtest {
namespace {

constexpr DWORD kRemoteUnknown = 3;
constexpr DWORD kQueryInterface = 0;
constexpr DWORD kAddRef = 1;
constexpr DWORD kRelease = 2;

DWORD U32At(const BYTE* bytes, DWORD offset) {
    DWORD value;
    memcpy(&value, bytes + offset, sizeof value);
    return value;
}

void PutU32(BYTE* bytes, DWORD offset, DWORD value) {
    memcpy(bytes + offset, &value, sizeof value);
}

}  // namespace

struct MisbehavingDevice::Handle {
    HANDLE forward;
    DWORD generation;
};

MisbehavingDevice::MisbehavingDevice(const char* path, const char* forwardTo)
    : path_(path), forwardTo_(forwardTo) {
    Attach();
}

MisbehavingDevice::~MisbehavingDevice() {
    GoAway();
}

void MisbehavingDevice::Attach() {
    static const KxDeviceOps ops = {&OpenThunk, &CloseThunk, &ControlThunk};
    if (!KxAttachDevice(path_.c_str(), &ops, this)) {
        throw std::runtime_error("device path already taken");
    }
    std::lock_guard<std::mutex> hold(lock_);
    attached_ = true;
}

void MisbehavingDevice::GoAway() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!attached_) return;
        attached_ = false;
        ++generation_;
        lentTypes_.clear();
    }
    KxDetachDevice(path_.c_str());
}

void MisbehavingDevice::ComeBack() {
    Attach();
}

void MisbehavingDevice::AnswerQueriesWithTheOwnId(const IID& iid) {
    std::lock_guard<std::mutex> hold(lock_);
    lendOwnId_ = true;
    lentIid_ = iid;
}

void* MisbehavingDevice::OpenThunk(void* device) {
    auto* self = static_cast<MisbehavingDevice*>(device);
    HANDLE forward = CreateFileA(self->forwardTo_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (forward == INVALID_HANDLE_VALUE) return nullptr;
    std::lock_guard<std::mutex> hold(self->lock_);
    return new Handle{forward, self->generation_};
}

void MisbehavingDevice::CloseThunk(void*, void* handle) {
    auto* h = static_cast<Handle*>(handle);
    CloseHandle(h->forward);
    delete h;
}

BOOL MisbehavingDevice::ControlThunk(void* device, void* handle, DWORD code, const void* in,
                                     DWORD inLength, void* out, DWORD outLength, DWORD* returned) {
    auto* self = static_cast<MisbehavingDevice*>(device);
    auto* h = static_cast<Handle*>(handle);
    if (code != IOCTL_PROXY_CALL) {
        return DeviceIoControl(h->forward, code, const_cast<void*>(in), inLength, out, outLength,
                               returned, nullptr);
    }
    return self->Control(h, static_cast<const BYTE*>(in), inLength, static_cast<BYTE*>(out),
                         outLength, returned);
}

BOOL MisbehavingDevice::Control(Handle* handle, const BYTE* in, DWORD inLength, BYTE* out,
                                DWORD outLength, DWORD* returned) {
    std::vector<BYTE> request(in, in + inLength);
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (handle->generation != generation_) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        const bool remote = inLength >= 16 && U32At(in, 0) == kRemoteUnknown;
        const DWORD method = remote ? U32At(in, 4) : 0;
        if (remote && method == kQueryInterface && inLength == 36 && lendOwnId_ &&
            memcmp(in + 12, &lentIid_, sizeof lentIid_) == 0) {
            lentTypes_[U32At(in, 8)] = U32At(in, 32);
            hold.unlock();
            return LendOwnId(handle, in, out, outLength, returned);
        }
        // The give-back of a lent id names the interface it was lent as; the driver knows the
        // id only as its own.
        auto lent = remote && method == kRelease ? lentTypes_.find(U32At(in, 8)) : lentTypes_.end();
        if (lent != lentTypes_.end()) PutU32(request.data(), 12, lent->second);
    }
    return DeviceIoControl(handle->forward, IOCTL_PROXY_CALL, request.data(), inLength, out,
                           outLength, returned, nullptr);
}

// The driver counts the reference it hands out: a remote AddRef of the id under its own type.
BOOL MisbehavingDevice::LendOwnId(Handle* handle, const BYTE* in, BYTE* out, DWORD outLength,
                                  DWORD* returned) {
    const DWORD id = U32At(in, 8);
    Bytes addRef;
    addRef.Header(kRemoteUnknown, kAddRef, id).U32(U32At(in, 32));
    BYTE count[8] = {};
    DWORD written = 0;
    if (!DeviceIoControl(handle->forward, IOCTL_PROXY_CALL,
                         const_cast<BYTE*>(addRef.vector().data()), DWORD(addRef.size()), count,
                         sizeof count, &written, nullptr)) {
        return FALSE;
    }
    const Bytes reply = Bytes().U32(S_OK).U32(id).U32(0);
    *returned = DWORD(reply.size()) < outLength ? DWORD(reply.size()) : outLength;
    memcpy(out, reply.vector().data(), *returned);
    return TRUE;
}

}  // namespace kxtest
