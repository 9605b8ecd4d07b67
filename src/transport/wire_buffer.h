// Little-endian writers and readers over the byte records of the driver protocol. Records are
// packed: fields sit at any offset, so every access goes byte by byte.
#pragma once

#include <windows.h>
#include <assert.h>
#include <string.h>

namespace kx {

// Where the next field goes in a record of known size.
class WireCursor {
  public:
    DWORD position() const { return position_; }
    DWORD remaining() const { return size_ - position_; }

  protected:
    explicit WireCursor(DWORD size) : size_(size) {}
    DWORD Advance(DWORD count) {
        assert(count <= remaining());  // lengths come from the same fields: never short
        DWORD at = position_;
        position_ += count;
        return at;
    }

  private:
    DWORD size_;
    DWORD position_ = 0;
};

class WireWriter : public WireCursor {
  public:
    WireWriter(BYTE* data, DWORD size) : WireCursor(size), data_(data) {}

    void U8(BYTE value) { data_[Advance(1)] = value; }
    void U16(WORD value) {
        DWORD at = Advance(2);
        data_[at] = BYTE(value);
        data_[at + 1] = BYTE(value >> 8);
    }
    void U32(DWORD value) {
        DWORD at = Advance(4);
        for (int i = 0; i < 4; ++i) data_[at + i] = BYTE(value >> (8 * i));
    }
    void Bytes(const void* source, DWORD count) {
        if (count) memcpy(data_ + Advance(count), source, count);
    }
    void Zeros(DWORD count) {
        if (count) memset(data_ + Advance(count), 0, count);
    }
    void Iid(const IID& iid) {
        U32(iid.Data1);
        U16(iid.Data2);
        U16(iid.Data3);
        Bytes(iid.Data4, sizeof iid.Data4);
    }

  private:
    BYTE* data_;
};

// Of a reply, only the first `written` bytes came from the device; the rest read as 0, so the
// buffer never needs clearing first.
class WireReader : public WireCursor {
  public:
    WireReader(const BYTE* data, DWORD size) : WireReader(data, size, size) {}
    WireReader(const BYTE* data, DWORD size, DWORD written)
        : WireCursor(size), data_(data), written_(written < size ? written : size) {}

    BYTE U8() { return Byte(Advance(1)); }
    WORD U16() {
        DWORD at = Advance(2);
        return WORD(Byte(at) | (Byte(at + 1) << 8));
    }
    DWORD U32() {
        const DWORD at = Advance(4);
        if (at + 4 > written_) {
            return DWORD(Byte(at)) | DWORD(Byte(at + 1)) << 8 | DWORD(Byte(at + 2)) << 16 |
                   DWORD(Byte(at + 3)) << 24;
        }
        const BYTE* b = data_ + at;
        // One expression, which the compiler turns into a single load where that is allowed.
        return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
    }
    void Bytes(void* target, DWORD count) {
        if (!count) return;
        const DWORD at = Advance(count);
        const DWORD have = at < written_ ? (count < written_ - at ? count : written_ - at) : 0;
        if (have) memcpy(target, data_ + at, have);
        if (have < count) memset(static_cast<BYTE*>(target) + have, 0, count - have);
    }
    void Skip(DWORD count) { Advance(count); }

  private:
    BYTE Byte(DWORD at) const { return at < written_ ? data_[at] : 0; }

    const BYTE* data_;
    DWORD written_;
};

}  // namespace kx
