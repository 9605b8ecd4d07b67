// The segments of a loaded ELF image, read from its headers as bytes, little-endian, with no
// structure overlaid.
#include <kximage.h>
#include <kxbytes/image_bytes.h>

#include <string.h>

namespace {

using kxbytes::ExtentHolds;
using kxbytes::ReadU16;
using kxbytes::ReadU32;

constexpr BYTE kElfMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr BYTE kElfClass32 = 1;
constexpr DWORD kLoadSegment = 1;  // PT_LOAD

}  // namespace

extern "C" BOOL KxFindImageSegment(const void* address, DWORD rva, DWORD* segment, DWORD* offset) {
    const BYTE* image = static_cast<const BYTE*>(address);
    if (memcmp(image, kElfMagic, sizeof kElfMagic) != 0 || image[4] != kElfClass32) return FALSE;
    const BYTE* headers = image + ReadU32(image + 28);  // e_phoff
    const WORD headerBytes = ReadU16(image + 42);       // e_phentsize
    const WORD headerCount = ReadU16(image + 44);       // e_phnum
    DWORD loadBase = 0;
    DWORD number = 0;
    for (WORD i = 0; i < headerCount; ++i) {
        const BYTE* header = headers + i * headerBytes;
        if (ReadU32(header) != kLoadSegment) continue;
        const DWORD fileOffset = ReadU32(header + 4);
        const DWORD virtualAddress = ReadU32(header + 8);
        const DWORD memorySize = ReadU32(header + 20);
        if (number++ == 0) loadBase = virtualAddress - fileOffset;
        const DWORD start = virtualAddress - loadBase;
        if (ExtentHolds(start, memorySize, rva)) {
            *segment = number;
            *offset = rva - start;
            return TRUE;
        }
    }
    return FALSE;
}
