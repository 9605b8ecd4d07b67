/* Kernel handles: devices attached by a host (kxdevice.h) and, later, files, threads, mutexes. */
#ifndef KXCOMPAT_HANDLES_H
#define KXCOMPAT_HANDLES_H

#include "kxcompat/types.h"

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define GENERIC_ALL 0x10000000UL
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080
/* Has the same bit as GENERIC_READ; the two do not clash because this one goes in
   flagsAndAttributes and the other in desiredAccess. */
#define FILE_FLAG_WRITE_THROUGH 0x80000000UL

#define METHOD_BUFFERED 0
#define FILE_ANY_ACCESS 0
/* Packs the type from bit 16, access from bit 14, function from bit 2 and method in the low two
   bits. Type 0x22 with function 0x800, METHOD_BUFFERED and FILE_ANY_ACCESS gives 0x220000 | 0x2000
   = 0x222000. */
#define CTL_CODE(type, function, method, access) \
    (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))

/* By the Win32 contract CreateFileA reports failure as INVALID_HANDLE_VALUE, so a test against
   NULL misses it. */
KX_BEGIN_DECLS
WINBASEAPI HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                                     DWORD flagsAndAttributes, HANDLE templateFile);
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE handle);
WINBASEAPI BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                       DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                                       LPDWORD bytesReturned, LPOVERLAPPED overlapped);
KX_END_DECLS

#endif
