#include "bench_device.h"

#include <fcntl.h>
#include <kestrix/protocol.h>
#include <kxbytes/words.h>
#include <kxdevice.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace kxbench {
namespace {

constexpr char kPath[] = "\\\\.\\QXPROXY\\IDriver";
constexpr DWORD kRootObjectId = 0x99;
constexpr DWORD kQueryInterface = 0;

void* Open(void* device) {
    return device;
}
void Close(void*, void*) {}

const KxDeviceOps kOps = {&Open, &Close, &BenchDevice::Control};

DWORD LoadU32(const void* at) {
    return kxbytes::ReadU32(static_cast<const BYTE*>(at));
}

}  // namespace

BenchDevice::BenchDevice() : zeroFd_(open("/dev/zero", O_RDONLY | O_CLOEXEC)) {
    if (zeroFd_ < 0 || !KxAttachDevice(kPath, &kOps, this)) {
        fprintf(stderr, "bench: cannot attach the device\n");
        exit(1);
    }
}

BenchDevice::~BenchDevice() {
    KxDetachDevice(kPath);
    close(zeroFd_);
}

BOOL BenchDevice::Control(void* device, void*, DWORD, const void* in, DWORD inLength, void* out,
                          DWORD outLength, DWORD* returned) {
    auto* self = static_cast<BenchDevice*>(device);
    if (self->handler_ && inLength >= 12 && LoadU32(in) == self->handlerIface_) {
        return self->handler_->Answer(static_cast<const BYTE*>(in), inLength,
                                      static_cast<BYTE*>(out), outLength, returned);
    }
    if (self->answer_ == Answer::kOneSystemCall) {
        // The read both costs the system call and zeroes the buffer; a short read fails the
        // exchange, as part of the reply would stay unwritten.
        if (read(self->zeroFd_, out, outLength) != ssize_t(outLength)) return FALSE;
    } else {
        memset(out, 0, outLength);
    }
    if (inLength >= 12 && outLength >= 4 && LoadU32(in) == KxWireRoot) {
        memcpy(out, &kRootObjectId, 4);
    }
    if (inLength >= 12 && outLength >= 8 && LoadU32(in) == KxWireRemoteUnknown &&
        LoadU32(static_cast<const BYTE*>(in) + 4) == kQueryInterface) {
        // The id asked about is the request's third word, and the answer goes in the reply's
        // second word, after the status: 0x53 comes back as 0x53.
        const DWORD id = LoadU32(static_cast<const BYTE*>(in) + 8);
        const DWORD answer = id == KX_MANAGER_LOOKUP_ID ? kBenchManagerId : id;
        memcpy(static_cast<BYTE*>(out) + 4, &answer, 4);
    }
    *returned = outLength;
    return TRUE;
}

}  // namespace kxbench
