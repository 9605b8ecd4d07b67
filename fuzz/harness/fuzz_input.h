// The fuzzer's bytes as a stream of choices. Reads past the end yield zeros, so every input,
// however short, is a complete run; callers that loop stop once the stream is empty.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace kxfuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return used_ >= size_; }
    size_t remaining() const { return empty() ? 0 : size_ - used_; }

    uint8_t U8() { return used_ < size_ ? data_[used_++] : 0; }
    uint16_t U16() { return uint16_t(U8() | U8() << 8); }
    uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
    bool Flag() { return U8() & 1; }
    // A value below n (n > 0), from one byte when n fits in one.
    uint32_t Below(uint32_t n) { return (n <= 256 ? U8() : U32()) % n; }

    // Fills count bytes; those past the end of the input are zero.
    void Fill(void* target, size_t count) {
        size_t taken = count < remaining() ? count : remaining();
        if (taken) memcpy(target, data_ + used_, taken);
        if (count > taken) memset(static_cast<uint8_t*>(target) + taken, 0, count - taken);
        used_ += taken;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

}  // namespace kxfuzz
