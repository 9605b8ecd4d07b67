/*
 * Turns each device call into an exchange with the current responder: Control wraps the caller's
 * input in a Request, and the Answer becomes either a last error or bytes in the caller's output
 * buffer. One mutex guards the responder, the refusal flag and the open handle count, which calls
 * from several threads may share. The rest builds answers from fuzz input and makes one chosen
 * allocation of one thread fail.
 */
#include "support/fuzz_device.h"

#include <kxdevice.h>
#include <string.h>

#include <atomic>

#include "support/fuzz_check.h"

namespace kxfuzz {

// Assembles the value little-endian; bytes past the end count as zero, so a word cut off after two
// bytes still yields its low half.
DWORD Request::U32At(DWORD offset) const {
    DWORD value = 0;
    for (DWORD i = 0; i < 4 && offset + i < length; ++i)
        value |= DWORD(bytes[offset + i]) << (8 * i);
    return value;
}

Answer Answer::Words(std::initializer_list<DWORD> words) {
    Answer answer;
    for (DWORD w : words) {
        for (int i = 0; i < 4; ++i) answer.reply.push_back(BYTE(w >> (8 * i)));
    }
    return answer;
}

FuzzDevice::FuzzDevice(const char* path) : path_(path) {
    static const KxDeviceOps ops = {&Open, &Close, &Control};
    KX_FUZZ_CHECK(KxAttachDevice(path, &ops, this));
}

FuzzDevice::~FuzzDevice() {
    KxDetachDevice(path_);
}

void FuzzDevice::SetResponder(Responder responder) {
    std::lock_guard<std::mutex> hold(lock_);
    responder_ = std::move(responder);
}

void FuzzDevice::RefuseOpens(bool refuse) {
    std::lock_guard<std::mutex> hold(lock_);
    refuseOpens_ = refuse;
}

long FuzzDevice::OpenHandles() const {
    std::lock_guard<std::mutex> hold(lock_);
    return openHandles_;
}

void* FuzzDevice::Open(void* device) {
    auto* self = static_cast<FuzzDevice*>(device);
    std::lock_guard<std::mutex> hold(self->lock_);
    if (self->refuseOpens_) return nullptr;
    ++self->openHandles_;
    // Every handle is the device itself, so Close and Control ignore their handle argument and
    // only the count tells how many are open.
    return self;
}

void FuzzDevice::Close(void* device, void*) {
    auto* self = static_cast<FuzzDevice*>(device);
    std::lock_guard<std::mutex> hold(self->lock_);
    --self->openHandles_;
}

BOOL FuzzDevice::Control(void* device, void*, DWORD, const void* in, DWORD inLength, void* out,
                         DWORD outLength, DWORD* returned) {
    auto* self = static_cast<FuzzDevice*>(device);
    Responder responder;
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        // Running a copy lets SetResponder replace the original during a call.
        responder = self->responder_;
    }
    // A responder may block (a held fetch), so it runs without the lock.
    Answer answer = responder
                        ? responder(Request{static_cast<const BYTE*>(in), inLength, outLength})
                        : Answer::Fail(ERROR_GEN_FAILURE);
    *returned = 0;
    if (answer.fail) {
        SetLastError(answer.error);
        return FALSE;
    }
    // A longer reply is cut to the offered length; a shorter one leaves the rest of the caller's
    // buffer untouched.
    DWORD written = DWORD(answer.reply.size() < outLength ? answer.reply.size() : outLength);
    if (written) memcpy(out, answer.reply.data(), written);
    *returned = written;
    return TRUE;
}

Answer ArbitraryAnswer(FuzzInput& in, DWORD replyLength) {
    static const DWORD kErrors[] = {ERROR_GEN_FAILURE, ERROR_OPERATION_ABORTED, ERROR_SUCCESS,
                                    ERROR_INVALID_HANDLE};
    static const DWORD kResults[] = {0, 1, 0x80004005, 0x8007000E};
    // The low three bits pick the form, the top three the hr: 0x64 gives a full-length reply
    // starting with 0x8007000E, while 0x80 and above keep the input's own bytes as hr.
    const BYTE shape = in.U8();
    if (shape % 8 == 0) return Answer::Fail(kErrors[(shape >> 3) % 4]);
    DWORD length = replyLength;
    if (shape % 8 == 1) length = 0;  // nothing written: the reply keeps its zero fill
    if (shape % 8 == 2) length = replyLength < 4 ? replyLength : 4;
    if (shape % 8 == 3) length = in.Below(replyLength + 1);
    Answer answer;
    answer.reply.resize(length);
    in.Fill(answer.reply.data(), length);
    const DWORD result = (shape >> 5) < 4 ? kResults[shape >> 5] : 0;
    if ((shape >> 5) < 4) {
        for (DWORD i = 0; i < 4 && i < length; ++i) answer.reply[i] = BYTE(result >> (8 * i));
    }
    return answer;
}

namespace {

std::atomic<DWORD> failThread{0};
std::atomic<DWORD> failCountdown{0};

// With a countdown of 3, two calls pass, the third fails, and later ones pass because the count
// stays at 0.
BOOL FailKth(SIZE_T) {
    if (GetCurrentThreadId() != failThread.load()) return TRUE;
    DWORD left = failCountdown.load();
    if (left == 0) return TRUE;
    failCountdown.store(left - 1);
    return left != 1;
}

}  // namespace

void FailAllocationOnThisThread(DWORD k) {
    failThread.store(GetCurrentThreadId());
    failCountdown.store(k);
    KxSetAllocHook(k ? &FailKth : nullptr);
}

}  // namespace kxfuzz
