// Names a code address as module, section and offset, from the image headers in memory.
#pragma once

#include <windows.h>

namespace kx {

// Finds the module that holds address and the section of it that holds the address. Fills
// path (MAX_PATH characters) with the module's full path once the module is known, so an
// address outside every section still names its module. Returns whether a section was found.
bool GetLogicalAddress(const void* address, char* path, DWORD* section, DWORD* offset);

// The section of a loaded image that holds rva: its 1-based number in the section table and
// the offset in it. A section's extent runs from its VirtualAddress to VirtualAddress plus the
// larger of VirtualSize and SizeOfRawData, both ends included; the first that holds rva wins.
// On ELF hosts an ELF image counts its PT_LOAD segments as the sections (compat's kximage.h).
bool FindImageSection(const BYTE* image, DWORD rva, DWORD* section, DWORD* offset);

}  // namespace kx
