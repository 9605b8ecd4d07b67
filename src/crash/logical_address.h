// Names a code address as module, section and offset, from the image headers in memory.
#pragma once

#include <windows.h>

namespace kx {

// Finds the module that holds address and the section of it that holds the address. Fills
// path (MAX_PATH characters) with the module's full path once the module is known, so an
// address outside every section still names its module. Returns whether a section was found.
bool GetLogicalAddress(const void* address, char* path, DWORD* section, DWORD* offset);

}  // namespace kx
