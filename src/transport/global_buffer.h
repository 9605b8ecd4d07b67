#pragma once

#include <windows.h>

namespace kx {

// A GlobalAlloc block for one exchange or one run, freed through its GlobalHandle; zero-filled
// unless asked for GMEM_FIXED, for a record whose every byte is written before it is read.
class GlobalBuffer {
  public:
    explicit GlobalBuffer(SIZE_T bytes, UINT flags = GMEM_ZEROINIT)
        : data_(static_cast<BYTE*>(GlobalLock(GlobalAlloc(flags, bytes)))) {}
    ~GlobalBuffer() { Free(); }
    GlobalBuffer(const GlobalBuffer&) = delete;
    GlobalBuffer& operator=(const GlobalBuffer&) = delete;

    BYTE* data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

    void Free() {
        if (data_) GlobalFree(GlobalHandle(data_));
        data_ = nullptr;
    }

  private:
    BYTE* data_;
};

}  // namespace kx
