// Little-endian access to request and reply bytes by offset, as the message tables give them.
// Reads beyond the end yield 0 and writes beyond the end are dropped, so a handler can never
// reach outside the buffers whatever the lengths say.
#ifndef KXDRIVER_CORE_WIRE_H
#define KXDRIVER_CORE_WIRE_H

#include <stdint.h>
#include <string.h>

namespace kxdrv {

struct Guid {
    uint8_t bytes[16];  // the in-memory layout of a GUID
};

inline bool operator==(const Guid& a, const Guid& b) {
    return memcmp(a.bytes, b.bytes, 16) == 0;
}

class Reader {
  public:
    Reader(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}

    uint32_t length() const { return length_; }
    bool has(uint32_t offset, uint32_t n) const {
        return offset <= length_ && n <= length_ - offset;
    }
    uint8_t u8(uint32_t offset) const { return has(offset, 1) ? data_[offset] : 0; }
    uint32_t u32(uint32_t offset) const {
        if (!has(offset, 4)) return 0;
        const uint8_t* p = data_ + offset;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    Guid guid(uint32_t offset) const {
        Guid g;
        memset(g.bytes, 0, sizeof g.bytes);
        if (has(offset, 16)) memcpy(g.bytes, data_ + offset, 16);
        return g;
    }
    // Null when the range is not inside the request.
    const uint8_t* bytes(uint32_t offset, uint32_t n) const {
        return has(offset, n) ? data_ + offset : nullptr;
    }

  private:
    const uint8_t* data_;
    uint32_t length_;
};

class Writer {
  public:
    Writer(uint8_t* data, uint32_t capacity) : data_(data), capacity_(capacity) {}

    uint32_t capacity() const { return capacity_; }
    void u8(uint32_t offset, uint8_t v) { bytes(offset, &v, 1); }
    void u32(uint32_t offset, uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes(offset, b, 4);
    }
    void bytes(uint32_t offset, const void* src, uint32_t n) {
        uint32_t room = clip(offset, n);
        if (room) memcpy(data_ + offset, src, room);
    }
    void zero(uint32_t offset, uint32_t n) {
        uint32_t room = clip(offset, n);
        if (room) memset(data_ + offset, 0, room);
    }

  private:
    uint32_t clip(uint32_t offset, uint32_t n) const {
        if (offset >= capacity_) return 0;
        return n < capacity_ - offset ? n : capacity_ - offset;
    }
    uint8_t* data_;
    uint32_t capacity_;
};

}  // namespace kxdrv

#endif
