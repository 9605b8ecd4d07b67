/* wvsprintfA/wsprintfA in the Win32 dialect: %[-][#][0][width][.precision][h|l]type with types
 * c C d i u x X s S and %%; no floating point; at most 1024 bytes of output, terminator
 * included. */
#ifndef KXCOMPAT_FORMAT_H
#define KXCOMPAT_FORMAT_H

#include <stdarg.h>

#include "kxcompat/types.h"

#ifndef WINAPIV
#define WINAPIV __attribute__((cdecl))
#endif

KX_BEGIN_DECLS
WINBASEAPI int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments);
WINBASEAPI int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
KX_END_DECLS

#endif
