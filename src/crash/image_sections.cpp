// Section lookup over image headers as bytes, little-endian, with no structure overlaid.
#include "crash/image_sections.h"

#include "crash/host_image.h"

#include <kxbytes/image_bytes.h>

namespace kx {
namespace {

using kxbytes::ExtentHolds;
using kxbytes::ReadU16;
using kxbytes::ReadU32;

constexpr WORD kDosSignature = 0x5A4D;      // "MZ"
constexpr DWORD kPeSignature = 0x00004550;  // "PE\0\0"
constexpr DWORD kSectionHeaderBytes = 40;

bool FindPeSection(const BYTE* image, DWORD rva, DWORD* section, DWORD* offset) {
    const BYTE* pe = image + ReadU32(image + 0x3C);  // e_lfanew
    if (ReadU32(pe) != kPeSignature) return false;
    const WORD sections = ReadU16(pe + 6);              // NumberOfSections
    const WORD optionalHeaderBytes = ReadU16(pe + 20);  // SizeOfOptionalHeader
    // The 4-byte signature and 20-byte file header make 24; the optional header's size varies, so
    // it is read from the image.
    const BYTE* table = pe + 24 + optionalHeaderBytes;
    for (DWORD i = 0; i < sections; ++i) {
        const BYTE* header = table + i * kSectionHeaderBytes;
        const DWORD virtualSize = ReadU32(header + 8);
        const DWORD virtualAddress = ReadU32(header + 12);
        const DWORD rawSize = ReadU32(header + 16);
        const DWORD extent = virtualSize > rawSize ? virtualSize : rawSize;
        // Table order settles a shared boundary: if section 1 starts at 0x1000 with extent 0x1000
        // and section 2 at 0x2000, rva 0x2000 is reported as section 1, offset 0x1000.
        if (ExtentHolds(virtualAddress, extent, rva)) {
            *section = i + 1;
            *offset = rva - virtualAddress;
            return true;
        }
    }
    return false;
}

}  // namespace

bool FindImageSection(const BYTE* image, DWORD rva, DWORD* section, DWORD* offset) {
    if (ReadU16(image) == kDosSignature) return FindPeSection(image, rva, section, offset);
    return FindHostImageSegment(image, rva, section, offset);
}

}  // namespace kx
