// Reads of an executable image's headers as little-endian bytes, with no structure overlaid,
// for both image readers: compat's ELF segments and the crash reporter's PE sections. Plain
// C++ with no platform header, so the Windows build and the POSIX layer both include it.
#pragma once

#include <stdint.h>

#include "kxbytes/words.h"

namespace kxbytes {

// Inclusive at both ends, and without a sum that could wrap.
inline bool ExtentHolds(uint32_t start, uint32_t extent, uint32_t rva) {
    return rva >= start && rva - start <= extent;
}

}  // namespace kxbytes
