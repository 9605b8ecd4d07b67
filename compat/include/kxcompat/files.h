/*
 * Declares the Win32 file positioning and transfer calls, which act on a HANDLE that is opened and
 * closed elsewhere.
 */
#ifndef KXCOMPAT_FILES_H
#define KXCOMPAT_FILES_H

#include "kxcompat/types.h"

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
/* This is also a valid low half of a 64-bit position, so a caller passing distanceHigh has to
   consult GetLastError as well. */
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

KX_BEGIN_DECLS
WINBASEAPI DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh,
                                       DWORD moveMethod);
WINBASEAPI BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written,
                                 LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read,
                                LPOVERLAPPED overlapped);
KX_END_DECLS

#endif
