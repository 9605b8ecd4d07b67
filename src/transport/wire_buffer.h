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

class WireReader : public WireCursor {
  public:
    WireReader(const BYTE* data, DWORD size) : WireCursor(size), data_(data) {}

    // Past the end: 0, and the target of Bytes is left as it was.
    BYTE U8() { return BYTE(Get(1)); }
    WORD U16() { return WORD(Get(2)); }
    DWORD U32() {
        DWORD at;
        if (!Advance(4, &at)) return 0;
        const BYTE* p = data_ + at;
        // One expression, which the compiler turns into a single load where that is allowed.
        return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    }
    void Bytes(void* target, DWORD count) {
        DWORD at;
        if (count && Advance(count, &at)) memcpy(target, data_ + at, count);
    }
    void Skip(DWORD count) {
        DWORD at;
        Advance(count, &at);
    }

  private:
    DWORD Get(DWORD count) {
        DWORD at;
        if (!Advance(count, &at)) return 0;
        DWORD value = 0;
        for (DWORD i = 0; i < count; ++i) value |= DWORD(data_[at + i]) << (8 * i);
        return value;
    }

    const BYTE* data_;
};

}  // namespace kx
