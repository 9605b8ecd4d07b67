// Section lookup over image headers as bytes, little-endian, with no structure overlaid.
#include "crash/logical_address.h"

#include <string.h>

namespace kx {
namespace {

WORD ReadU16(const BYTE* at) {
    return WORD(at[0] | at[1] << 8);
}

DWORD ReadU32(const BYTE* at) {
    return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24;
}

// Inclusive at both ends, and without a sum that could wrap.
bool ExtentHolds(DWORD start, DWORD extent, DWORD rva) {
    return rva >= start && rva - start <= extent;
}

constexpr WORD kDosSignature = 0x5A4D;      // "MZ"
constexpr DWORD kPeSignature = 0x00004550;  // "PE\0\0"
constexpr DWORD kSectionHeaderBytes = 40;

bool FindPeSection(const BYTE* image, DWORD rva, DWORD* section, DWORD* offset) {
    const BYTE* pe = image + ReadU32(image + 0x3C);  // e_lfanew
    if (ReadU32(pe) != kPeSignature) return false;
    const WORD sections = ReadU16(pe + 6);              // NumberOfSections
    const WORD optionalHeaderBytes = ReadU16(pe + 20);  // SizeOfOptionalHeader
    const BYTE* table = pe + 24 + optionalHeaderBytes;
    for (DWORD i = 0; i < sections; ++i) {
        const BYTE* header = table + i * kSectionHeaderBytes;
        const DWORD virtualSize = ReadU32(header + 8);
        const DWORD virtualAddress = ReadU32(header + 12);
        const DWORD rawSize = ReadU32(header + 16);
        const DWORD extent = virtualSize > rawSize ? virtualSize : rawSize;
        if (ExtentHolds(virtualAddress, extent, rva)) {
            *section = i + 1;
            *offset = rva - virtualAddress;
            return true;
        }
    }
    return false;
}

#ifndef _WIN32
// ELF objects keep no section headers in memory, but their program headers are mapped with
// the first segment. The PT_LOAD segments, counted from 1 in header order, stand in for
// sections: extent p_vaddr .. p_vaddr + p_memsz (both ends included, as for PE), relative to
// the load base, which is where the first PT_LOAD's file offset 0 lies (p_vaddr - p_offset:
// 0 for shared objects and position-independent executables, the link address otherwise).
constexpr BYTE kElfMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr BYTE kElfClass32 = 1;
constexpr DWORD kLoadSegment = 1;  // PT_LOAD

bool FindElfSegment(const BYTE* image, DWORD rva, DWORD* section, DWORD* offset) {
    if (image[4] != kElfClass32) return false;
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
            *section = number;
            *offset = rva - start;
            return true;
        }
    }
    return false;
}
#endif

}  // namespace

bool FindImageSection(const BYTE* image, DWORD rva, DWORD* section, DWORD* offset) {
    if (ReadU16(image) == kDosSignature) return FindPeSection(image, rva, section, offset);
#ifndef _WIN32
    if (memcmp(image, kElfMagic, sizeof kElfMagic) == 0)
        return FindElfSegment(image, rva, section, offset);
#endif
    return false;
}

}  // namespace kx
