// The device the benchmarks talk to, attached at the NT path. It answers every exchange with a
// whole reply and reports every byte as written, either at once or after one real system call
// (the reply read from /dev/zero), as a kernel driver's reply costs one. A remote
// QueryInterface is answered with the object's own id, so the factory hands out the live
// proxy again.
#pragma once

#include <windows.h>

namespace kxbench {

enum class Answer { kAtOnce, kOneSystemCall };

class BenchDevice {
  public:
    BenchDevice();  // attaches; aborts the run when the path is taken
    ~BenchDevice();
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

    void SetAnswer(Answer answer) { answer_ = answer; }

    // The device's control callback, as compat's DeviceIoControl calls it.
    static BOOL Control(void* device, void* handle, DWORD code, const void* in, DWORD inLength,
                        void* out, DWORD outLength, DWORD* returned);
    void* state() { return this; }

  private:
    Answer answer_ = Answer::kAtOnce;
    int zeroFd_;
};

}  // namespace kxbench
