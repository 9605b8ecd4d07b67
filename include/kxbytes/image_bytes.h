// Reads of an executable image's headers as little-endian bytes, with no structure overlaid,
// for both image readers: compat's ELF segments and the crash reporter's PE sections. Plain
// C++ with no platform header, so the Windows build and the POSIX layer both include it.
#pragma once

#include <stdint.h>

namespace kxbytes {

inline uint16_t ReadU16(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

inline uint32_t ReadU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Inclusive at both ends, and without a sum that could wrap.
inline bool ExtentHolds(uint32_t start, uint32_t extent, uint32_t rva) {
    return rva >= start && rva - start <= extent;
}

}  // namespace kxbytes
