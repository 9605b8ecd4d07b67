// Little-endian words at a byte address, with no structure overlaid: the protocol's request and
// reply fields and the executable images' headers. Plain C++ with no platform header, so the
// Windows programs and the POSIX layer all include it.
#pragma once

#include <stdint.h>

namespace kxbytes {

inline uint16_t ReadU16(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

inline uint32_t ReadU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline void WriteU32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

}  // namespace kxbytes
