// Little-endian writers and readers over the byte records of the driver protocol. Records are
// packed: fields sit at any offset, so every access goes byte by byte. An access that would pass
// the end of the record touches nothing and marks the cursor overrun: a field whose length
// disagrees with what it writes or reads is caught in every build, never a stray write.
#pragma once

#include <windows.h>
#include <string.h>

namespace kx {

// Where the next field goes in a record of known size.
class WireCursor {
  public:
    DWORD position() const { return position_; }
    DWORD remaining() const { return size_ - position_; }
    bool overrun() const { return overrun_; }

  protected:
    explicit WireCursor(DWORD size) : size_(size) {}
    // Claims count bytes at *at; false, claiming nothing, when fewer remain.
    bool Advance(DWORD count, DWORD* at) {
        if (count > remaining()) {
            overrun_ = true;
            return false;
        }
        *at = position_;
        position_ += count;
        return true;
    }

  private:
    DWORD size_;
    DWORD position_ = 0;
    bool overrun_ = false;
};

class WireWriter : public WireCursor {
  public:
    WireWriter(BYTE* data, DWORD size) : WireCursor(size), data_(data) {}

    void U8(BYTE value) { Put(value, 1); }
    void U16(WORD value) { Put(value, 2); }
    void U32(DWORD value) { Put(value, 4); }
    void Bytes(const void* source, DWORD count) {
        DWORD at;
        if (count && Advance(count, &at)) memcpy(data_ + at, source, count);
    }
    void Zeros(DWORD count) {
        DWORD at;
        if (count && Advance(count, &at)) memset(data_ + at, 0, count);
    }
    void Iid(const IID& iid) {
        U32(iid.Data1);
        U16(iid.Data2);
        U16(iid.Data3);
        Bytes(iid.Data4, sizeof iid.Data4);
    }

  private:
    void Put(DWORD value, DWORD count) {
        DWORD at;
        if (!Advance(count, &at)) return;
        for (DWORD i = 0; i < count; ++i) data_[at + i] = BYTE(value >> (8 * i));
    }

    BYTE* data_;
};

// Of a reply, only the first `written` bytes came from the device; the rest read as 0, so the
// buffer never needs clearing first.
class WireReader : public WireCursor {
  public:
    WireReader(const BYTE* data, DWORD size) : WireReader(data, size, size) {}
    WireReader(const BYTE* data, DWORD size, DWORD written)
        : WireCursor(size), data_(data), written_(written < size ? written : size) {}

    // Past the end: 0, and the target of Bytes is left as it was.
    BYTE U8() { return BYTE(Get(1)); }
    WORD U16() { return WORD(Get(2)); }
    DWORD U32() {
        DWORD at;
        if (!Advance(4, &at)) return 0;
        if (at + 4 > written_) return Assemble(at, 4);
        const BYTE* p = data_ + at;
        // One expression, which the compiler turns into a single load where that is allowed.
        return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    }
    void Bytes(void* target, DWORD count) {
        DWORD at;
        if (!count || !Advance(count, &at)) return;
        const DWORD have = at < written_ ? (count < written_ - at ? count : written_ - at) : 0;
        if (have) memcpy(target, data_ + at, have);
        if (have < count) memset(static_cast<BYTE*>(target) + have, 0, count - have);
    }
    void Skip(DWORD count) {
        DWORD at;
        Advance(count, &at);
    }

  private:
    DWORD Get(DWORD count) {
        DWORD at;
        return Advance(count, &at) ? Assemble(at, count) : 0;
    }
    DWORD Assemble(DWORD at, DWORD count) const {
        DWORD value = 0;
        for (DWORD i = 0; i < count; ++i) value |= DWORD(Byte(at + i)) << (8 * i);
        return value;
    }
    BYTE Byte(DWORD at) const { return at < written_ ? data_[at] : 0; }

    const BYTE* data_;
    DWORD written_;
};

}  // namespace kx
