#pragma once

#include <windows.h>

namespace kx {

// A zero-filled GlobalAlloc block, locked, freed through its GlobalHandle. The object owns one
// for a scope (an exchange's buffer); AllocateBlock and FreeBlock are the same pair for blocks
// that outlive any one scope (the registration table's).
class GlobalBuffer {
  public:
    explicit GlobalBuffer(SIZE_T bytes) : data_(static_cast<BYTE*>(AllocateBlock(bytes))) {}
    ~GlobalBuffer() { Free(); }
    GlobalBuffer(const GlobalBuffer&) = delete;
    GlobalBuffer& operator=(const GlobalBuffer&) = delete;

    BYTE* data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

    void Free() {
        FreeBlock(data_);
        data_ = nullptr;
    }

    // Null when the allocation fails.
    static void* AllocateBlock(SIZE_T bytes) {
        return GlobalLock(GlobalAlloc(GMEM_ZEROINIT, bytes));
    }
    // Nothing for null.
    static void FreeBlock(void* block) {
        if (block) GlobalFree(GlobalHandle(block));
    }

  private:
    BYTE* data_;
};

}  // namespace kx
