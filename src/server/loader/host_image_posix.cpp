// A POSIX host's images are ELF objects: the Win32 layer knows their segments.
#include <kximage.h>

#include "crash/host_image.h"

namespace kx {

bool FindHostImageSegment(const BYTE* image, DWORD rva, DWORD* section, DWORD* offset) {
    return KxFindImageSegment(image, rva, section, offset) != FALSE;
}

}  // namespace kx
