// The device the benchmarks talk to, attached at the NT path. It answers every exchange with a
// whole reply and reports every byte as written, either at once or after one real system call
// (the reply read from /dev/zero), as a kernel driver's reply costs one. A remote
// QueryInterface is answered with the object's own id, so the factory hands out the live
// proxy again, the callback manager's lookup with kBenchManagerId and the root request with
// an object id. A handler may take over one WireIface.
#pragma once

#include <windows.h>

namespace kxbench {

enum class Answer { kAtOnce, kOneSystemCall };

constexpr DWORD kBenchManagerId = 0x4B58;

// Answers the exchanges of one WireIface in place of the plain answer.
class WireHandler {
  public:
    virtual ~WireHandler() = default;
    virtual BOOL Answer(const BYTE* in, DWORD inLength, BYTE* out, DWORD outLength,
                        DWORD* returned) = 0;
};

class BenchDevice {
  public:
    BenchDevice();  // attaches; aborts the run when the path is taken
    ~BenchDevice();
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

    void SetAnswer(Answer answer) { answer_ = answer; }
    void SetHandler(DWORD wireIface, WireHandler* handler) {
        handlerIface_ = wireIface;
        handler_ = handler;
    }

    // The device's control callback, as compat's DeviceIoControl calls it.
    static BOOL Control(void* device, void* handle, DWORD code, const void* in, DWORD inLength,
                        void* out, DWORD outLength, DWORD* returned);
    void* state() { return this; }

  private:
    Answer answer_ = Answer::kAtOnce;
    DWORD handlerIface_ = 0;
    WireHandler* handler_ = nullptr;
    int zeroFd_;
};

}  // namespace kxbench
