#include "support/wire_bytes.h"

#include <stdio.h>

namespace kxtest {

Bytes& Bytes::U8(BYTE v) {
    bytes_.push_back(v);
    return *this;
}

Bytes& Bytes::U16(WORD v) { return U8(BYTE(v)).U8(BYTE(v >> 8)); }

Bytes& Bytes::U32(DWORD v) { return U16(WORD(v)).U16(WORD(v >> 16)); }

Bytes& Bytes::Iid(const IID& iid) {
    U32(iid.Data1).U16(iid.Data2).U16(iid.Data3);
    return Raw(iid.Data4, sizeof iid.Data4);
}

Bytes& Bytes::Raw(const void* data, size_t count) {
    const BYTE* p = static_cast<const BYTE*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
    return *this;
}

Bytes& Bytes::Zeros(size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
}

DWORD ReadU32(const std::vector<BYTE>& bytes, size_t offset) {
    DWORD value = 0;
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
        value |= DWORD(bytes[offset + i]) << (8 * i);
    }
    return value;
}

std::string Hex(const std::vector<BYTE>& bytes) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(digits, sizeof digits, i ? " %02x" : "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

}  // namespace kxtest
