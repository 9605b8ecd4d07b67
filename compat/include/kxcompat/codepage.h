/* Conversion between UTF-16 text and the 8-bit code page, which is ASCII here: other
 * characters become the default character. */
#ifndef KXCOMPAT_CODEPAGE_H
#define KXCOMPAT_CODEPAGE_H

#include "kxcompat/types.h"

#define CP_ACP 0

KX_BEGIN_DECLS
WINBASEAPI int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideChars,
                                          LPSTR multi, int multiBytes, LPCSTR defaultChar,
                                          LPBOOL usedDefault);
KX_END_DECLS

#endif
