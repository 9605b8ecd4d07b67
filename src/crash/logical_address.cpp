#include "crash/logical_address.h"

#include "crash/image_sections.h"

namespace kx {

bool GetLogicalAddress(const void* address, char* path, DWORD* section, DWORD* offset) {
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQuery(address, &region, sizeof region)) return false;
    // Free memory has no allocation base, and a null module handle would name the executable:
    // a wild address must not send the lookup to read headers at address 0.
    if (!region.AllocationBase) return false;
    HMODULE module = static_cast<HMODULE>(region.AllocationBase);
    if (!GetModuleFileNameA(module, path, MAX_PATH)) return false;
    DWORD rva = DWORD(UINT_PTR(address) - UINT_PTR(region.AllocationBase));
    return FindImageSection(static_cast<const BYTE*>(region.AllocationBase), rva, section, offset);
}

}  // namespace kx
