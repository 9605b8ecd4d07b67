#pragma once

#include <windows.h>

namespace kx {

// A GlobalAlloc block, locked, freed through its GlobalHandle; zero-filled unless asked for
// GMEM_FIXED, for a record whose every byte is written before it is read. The object owns one
// for a scope (an exchange's buffer, a worker's run); AllocateBlock and FreeBlock are the same
// pair for blocks that outlive any one scope (the registration table's).
class GlobalBuffer {
  public:
    explicit GlobalBuffer(SIZE_T bytes, UINT flags = GMEM_ZEROINIT)
        : data_(static_cast<BYTE*>(AllocateBlock(bytes, flags))) {}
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
    static void* AllocateBlock(SIZE_T bytes, UINT flags = GMEM_ZEROINIT) {
        return GlobalLock(GlobalAlloc(flags, bytes));
    }
    // Nothing for null.
    static void FreeBlock(void* block) {
        if (block) GlobalFree(GlobalHandle(block));
    }

  private:
    BYTE* data_;
};

}  // namespace kx
