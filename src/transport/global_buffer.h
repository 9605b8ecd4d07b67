#pragma once

#include <windows.h>

namespace kx {

// A zero-filled GlobalAlloc block for one exchange, freed through its GlobalHandle.
class GlobalBuffer {
  public:
    explicit GlobalBuffer(SIZE_T bytes)
        : data_(static_cast<BYTE*>(GlobalLock(GlobalAlloc(GMEM_ZEROINIT, bytes)))) {}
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
