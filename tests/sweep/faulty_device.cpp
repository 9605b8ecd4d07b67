/*
 * Attaches three static callbacks at path_ with the object itself as their device pointer, which
 * each one casts back. Open hands out the backing device's own handle, so Control and Close act on
 * that handle directly. The open count and the failure list are shared under mutex_, held just for
 * the bookkeeping and not across a forwarded call.
 */
#include "faulty_device.h"

#include <string.h>

#include "fault_plan.h"

namespace kxsweep {
namespace {

DWORD RequestWord(const void* in, DWORD inLength, DWORD index) {
    DWORD word = 0;
    // A request too short for the word reads as 0: index 2 needs 12 bytes, so an 8-byte request
    // gives 0 there.
    if (inLength >= 4 * (index + 1)) memcpy(&word, static_cast<const BYTE*>(in) + 4 * index, 4);
    return word;
}

}  // namespace

const KxDeviceOps FaultyDevice::kOps = {&FaultyDevice::Open, &FaultyDevice::Close,
                                        &FaultyDevice::Control};

FaultyDevice::FaultyDevice(const char* path, const char* backing) : path_(path), backing_(backing) {
    attached_ = KxAttachDevice(path, &kOps, this);
}

FaultyDevice::~FaultyDevice() {
    if (attached_) KxDetachDevice(path_.c_str());
}

size_t FaultyDevice::OpenHandles() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return open_;
}

std::vector<FailedExchange> FaultyDevice::FailedExchanges() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return failed_;
}

size_t FaultyDevice::FailedExchangesOf(DWORD wireIface, DWORD method) const {
    size_t n = 0;
    // Walks a copy taken under the lock; holding mutex_ here as well would deadlock, since
    // FailedExchanges locks it.
    for (const FailedExchange& f : FailedExchanges()) {
        if (f.wireIface == wireIface && f.method == method) ++n;
    }
    return n;
}

void* FaultyDevice::Open(void* device) {
    auto* self = static_cast<FaultyDevice*>(device);
    if (FaultPlan::ShouldFail(FaultKind::DeviceOpen)) return nullptr;
    HANDLE backing = CreateFileA(self->backing_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, not null; returning before the count
    // keeps open_ to handles really handed out.
    if (backing == INVALID_HANDLE_VALUE) return nullptr;
    std::lock_guard<std::mutex> hold(self->mutex_);
    ++self->open_;
    return backing;
}

void FaultyDevice::Close(void* device, void* handle) {
    auto* self = static_cast<FaultyDevice*>(device);
    CloseHandle(static_cast<HANDLE>(handle));
    std::lock_guard<std::mutex> hold(self->mutex_);
    --self->open_;
}

BOOL FaultyDevice::Control(void* device, void* handle, DWORD code, const void* in, DWORD inLength,
                           void* out, DWORD outLength, DWORD* returned) {
    auto* self = static_cast<FaultyDevice*>(device);
    if (FaultPlan::ShouldFail(FaultKind::Exchange)) {
        {
            std::lock_guard<std::mutex> hold(self->mutex_);
            self->failed_.push_back(FailedExchange{RequestWord(in, inLength, 0),
                                                   RequestWord(in, inLength, 1),
                                                   RequestWord(in, inLength, 2)});
        }
        *returned = 0;
        // Comes after the bookkeeping, which could change the thread's last error.
        SetLastError(kFailure);
        return FALSE;
    }
    return DeviceIoControl(static_cast<HANDLE>(handle), code, const_cast<void*>(in), inLength, out,
                           outLength, returned, nullptr);
}

}  // namespace kxsweep
