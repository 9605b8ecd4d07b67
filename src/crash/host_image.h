// Images in the host platform's own format when it is not PE: a POSIX host's ELF objects. The
// module's loader glue provides it for its platform (server/loader/host_image_*.cpp).
#pragma once

#include <windows.h>

namespace kx {

// As FindImageSection for such an image; false for any other bytes, and always on Windows.
bool FindHostImageSegment(const BYTE* image, DWORD rva, DWORD* section, DWORD* offset);

}  // namespace kx
