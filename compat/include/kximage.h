/* Image formats only a POSIX host has: where a code address lies in a loaded ELF image.
 *
 * ELF objects keep no section headers in memory, but their program headers are mapped with the
 * first segment. The PT_LOAD segments, counted from 1 in header order, stand in for a PE
 * image's sections: extent p_vaddr .. p_vaddr + p_memsz (both ends included, as for PE),
 * relative to the load base, which is where the first PT_LOAD's file offset 0 lies (p_vaddr -
 * p_offset: 0 for shared objects and position-independent executables, the link address
 * otherwise). */
#ifndef KXIMAGE_H
#define KXIMAGE_H

#include <windows.h>

#define KXIMAGE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The segment of the 32-bit ELF image at image that holds rva: its number and the offset in
 * it. FALSE for anything else: not an ELF header, another class, no segment holds rva. */
KXIMAGE_API BOOL KxFindImageSegment(const void* image, DWORD rva, DWORD* segment, DWORD* offset);

#ifdef __cplusplus
}
#endif

#endif
