/*
 * Declares the Win32 length call for 8-bit strings.
 */
#ifndef KXCOMPAT_STRINGS_H
#define KXCOMPAT_STRINGS_H

#include "kxcompat/types.h"

KX_BEGIN_DECLS
WINBASEAPI int WINAPI lstrlenA(LPCSTR string);
KX_END_DECLS

#endif
