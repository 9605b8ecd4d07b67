// The section of a loaded image that holds an address relative to the image's base.
#pragma once

#include <windows.h>

namespace kx {

// The section of a loaded image that holds rva: its 1-based number in the section table and
// the offset in it. A section's extent runs from its VirtualAddress to VirtualAddress plus the
// larger of VirtualSize and SizeOfRawData, both ends included; the first that holds rva wins.
// On ELF hosts an ELF image counts its PT_LOAD segments as the sections (compat's kximage.h).
bool FindImageSection(const BYTE* image, DWORD rva, DWORD* section, DWORD* offset);

}  // namespace kx
