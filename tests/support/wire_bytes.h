// Building and reading byte records in tests: Bytes().U32(10).U32(1).U8(7) is the packed,
// little-endian record a request or reply should be; Words, WordRun and ByteRun build the
// pieces of a table row, joined with +.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kxtest {

class Bytes {
  public:
    Bytes& U8(BYTE v);
    Bytes& U16(WORD v);
    Bytes& U32(DWORD v);
    Bytes& Iid(const IID& iid);
    Bytes& Raw(const void* data, size_t count);
    Bytes& Zeros(size_t count);
    // {WireIface, method, objectId}
    Bytes& Header(DWORD wireIface, DWORD method, DWORD objectId) {
        return U32(wireIface).U32(method).U32(objectId);
    }

    const std::vector<BYTE>& vector() const { return bytes_; }
    operator const std::vector<BYTE>&() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

  private:
    std::vector<BYTE> bytes_;
};

using Memory = std::vector<BYTE>;

Memory operator+(const Memory& a, const Memory& b);
Memory Words(std::initializer_list<DWORD> values);
Memory WordRun(DWORD count, DWORD first);  // first, first + 1, ...
Memory ByteRun(DWORD count, BYTE first);   // first, first + 1, ...
inline Memory One(BYTE b) {
    return Memory{b};
}

DWORD ReadU32(const std::vector<BYTE>& bytes, size_t offset);

// "0c 00 00 00 ..." for readable failure messages.
std::string Hex(const std::vector<BYTE>& bytes);

// A failure naming `what` unless the two are equal; long records are shown from the first
// difference on, a line's worth.
void ExpectSameBytes(const Memory& expected, const Memory& actual, const char* what);

}  // namespace kxtest
