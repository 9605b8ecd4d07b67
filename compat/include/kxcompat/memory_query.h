/* What the address space holds, read from /proc/self/maps and the loader's object list. */
#ifndef KXCOMPAT_MEMORY_QUERY_H
#define KXCOMPAT_MEMORY_QUERY_H

#include "kxcompat/types.h"

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define PAGE_EXECUTE_WRITECOPY 0x80

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_FREE 0x00010000
#define MEM_PRIVATE 0x00020000
#define MEM_MAPPED 0x00040000
#define MEM_IMAGE 0x01000000

#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24L
#endif

typedef struct _MEMORY_BASIC_INFORMATION {
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;

KX_BEGIN_DECLS
/* For an address inside a loaded ELF object the allocation base is the object's HMODULE;
 * elsewhere it is the start of the mapping. An unmapped address answers 0. */
WINBASEAPI SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer,
                                      SIZE_T length);
/* TRUE unless every byte of the range lies in writable mappings; never touches the range. */
WINBASEAPI BOOL WINAPI IsBadWritePtr(LPVOID address, UINT_PTR bytes);
KX_END_DECLS

#endif
