/*
 * Builds the byte records that tests expect and reports how actual ones differ. The wider
 * appenders of Bytes are made of the narrower ones, so byte order is settled in U16 and U32 alone,
 * whatever the host's order; ReadU32 is their inverse.
 */
#include "support/wire_bytes.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>

namespace kxtest {

Bytes& Bytes::U8(BYTE v) {
    bytes_.push_back(v);
    return *this;
}

Bytes& Bytes::U16(WORD v) {
    // Low byte first: 0x1234 is appended as 34 12.
    return U8(BYTE(v)).U8(BYTE(v >> 8));
}

Bytes& Bytes::U32(DWORD v) {
    return U16(WORD(v)).U16(WORD(v >> 16));
}

Bytes& Bytes::Iid(const IID& iid) {
    // The three integer fields go in little-endian and Data4 in its stored order, 16 bytes with no
    // padding.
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

// Sized once and copied into: growing a copy of a by insert makes GCC 12 at -O3 see a memcpy
// past the end of constant rows it has inlined (a false -Warray-bounds).
Memory operator+(const Memory& a, const Memory& b) {
    Memory joined(a.size() + b.size());
    std::copy(a.begin(), a.end(), joined.begin());
    std::copy(b.begin(), b.end(), joined.begin() + std::ptrdiff_t(a.size()));
    return joined;
}

Memory Words(std::initializer_list<DWORD> values) {
    Bytes b;
    for (DWORD v : values) b.U32(v);
    return b;
}

Memory WordRun(DWORD count, DWORD first) {
    Bytes b;
    for (DWORD i = 0; i < count; ++i) b.U32(first + i);
    return b;
}

Memory ByteRun(DWORD count, BYTE first) {
    Memory m(count);
    // The cast wraps past 0xFF: ByteRun(3, 0xFF) is ff 00 01.
    for (DWORD i = 0; i < count; ++i) m[i] = BYTE(first + i);
    return m;
}

DWORD ReadU32(const std::vector<BYTE>& bytes, size_t offset) {
    DWORD value = 0;
    // Bytes past the end count as zero, so a short record is no error: 01 02 03 read at offset 0
    // gives 0x00030201.
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
        value |= DWORD(bytes[offset + i]) << (8 * i);
    }
    return value;
}

std::string Hex(const std::vector<BYTE>& bytes) {
    std::string text;
    // Room for a space, two digits and the terminator.
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(digits, sizeof digits, i ? " %02x" : "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

void ExpectSameBytes(const Memory& expected, const Memory& actual, const char* what) {
    if (expected == actual) return;
    size_t first = 0;
    // If one record is a prefix of the other, this stops at the shorter length: 4 bytes against 6
    // differ at byte 4.
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) {
        ++first;
    }
    const size_t from = expected.size() <= 64 && actual.size() <= 64 ? 0 : first;
    auto window = [from](const Memory& m) {
        return Memory(m.begin() + std::min(from, m.size()),
                      m.begin() + std::min(from + 32, m.size()));
    };
    // ADD_FAILURE does not return from the test, so the caller's later checks still run.
    ADD_FAILURE() << what << " (" << actual.size() << " bytes, " << expected.size()
                  << " expected) differs at byte " << first << "; from byte " << from
                  << ":\n  expected " << Hex(window(expected)) << "\n    actual "
                  << Hex(window(actual));
}

}  // namespace kxtest
