// The driver of the fuzz targets: a device attached through KxAttachDevice that hands every
// exchange to the target's responder, which answers from the fuzz input. It counts the handles
// it has open, so a run can check that the server closed all it opened.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <vector>

#include "support/fuzz_input.h"

namespace kxfuzz {

constexpr char kDevicePath[] = "\\\\.\\QXPROXY\\IDriver";

struct Request {
    const BYTE* bytes;
    DWORD length;
    DWORD replyLength;  // the length the caller offered

    DWORD U32At(DWORD offset) const;  // 0 beyond the end
    DWORD WireIface() const { return U32At(0); }
    DWORD Method() const { return U32At(4); }
    DWORD ObjectId() const { return U32At(8); }
};

struct Answer {
    bool fail = false;            // DeviceIoControl returns FALSE ...
    DWORD error = ERROR_SUCCESS;  // ... with this last error
    std::vector<BYTE> reply;      // written from the reply's start, never past the offered length

    static Answer Fail(DWORD error) { return Answer{true, error, {}}; }
    static Answer Words(std::initializer_list<DWORD> words);
};

using Responder = std::function<Answer(const Request&)>;

class FuzzDevice {
  public:
    explicit FuzzDevice(const char* path = kDevicePath);
    ~FuzzDevice();
    FuzzDevice(const FuzzDevice&) = delete;
    FuzzDevice& operator=(const FuzzDevice&) = delete;

    void SetResponder(Responder responder);
    void RefuseOpens(bool refuse);
    long OpenHandles() const;

  private:
    static void* Open(void* device);
    static void Close(void* device, void* handle);
    static BOOL Control(void* device, void* handle, DWORD code, const void* in, DWORD inLength,
                        void* out, DWORD outLength, DWORD* returned);

    const char* path_;
    mutable std::mutex lock_;
    Responder responder_;
    bool refuseOpens_ = false;
    long openHandles_ = 0;
};

// Any answer to a request that offers replyLength bytes: a failed device call (with or without
// an error code), or a reply of any length up to the offered one whose hr is most often plain
// success or a plain failure, the rest of its bytes from the input.
Answer ArbitraryAnswer(FuzzInput& in, DWORD replyLength);

// Makes GlobalAlloc calls of this thread fail: the one numbered k from now (from 1), or none
// for k = 0. Allocations of other threads are never failed, so a worker running meanwhile
// cannot make a run depend on timing.
void FailAllocationOnThisThread(DWORD k);

}  // namespace kxfuzz
