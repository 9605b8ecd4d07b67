/* Loaded modules. An HMODULE is the load base of an ELF object: the address its first PT_LOAD
 * segment is mapped at (dladdr's dli_fbase), where its ELF header lies, as a DLL's handle is
 * the address of its image headers. */
#ifndef KXCOMPAT_MODULES_H
#define KXCOMPAT_MODULES_H

#include "kxcompat/types.h"

#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif

KX_BEGIN_DECLS
/* NULL: the executable. A name: the object whose file name (or full path, when the name holds
 * a "/") matches, ignoring case as Windows does. */
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
/* The full path of the module (NULL: the executable); truncated to size - 1 characters with
 * ERROR_INSUFFICIENT_BUFFER when it does not fit, as on Windows since Vista. */
WINBASEAPI DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
KX_END_DECLS

#endif
