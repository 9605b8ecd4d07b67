/* Loaded modules. An HMODULE is the load base of an ELF object: the address its first PT_LOAD
 * segment is mapped at (dladdr's dli_fbase), where its ELF header lies, as a DLL's handle is
 * the address of its image headers. */
#ifndef KXCOMPAT_MODULES_H
#define KXCOMPAT_MODULES_H

#include "kxcompat/types.h"

#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif

#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002UL
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004UL

KX_BEGIN_DECLS
/* NULL: the executable. A name: the object whose file name (or full path, when the name holds
 * a "/") matches, ignoring case as Windows does. */
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
/* The full path of the module (NULL: the executable); truncated to size - 1 characters with
 * ERROR_INSUFFICIENT_BUFFER when it does not fit, as on Windows since Vista. */
WINBASEAPI DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
/* With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS only: the module that holds the address (name is
 * then an address), with a reference of the caller's (a dlopen of the object) unless
 * GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT is set. */
WINBASEAPI BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);
/* Gives back one reference that GetModuleHandleExA took; the last one unloads the object. */
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module);
/* On a thread that CreateThread made: ends it with the exit code as if its procedure had
 * returned code, and gives the module's reference back as its very last step, from the
 * layer's own code, so that the module may unload the code that called this. */
WINBASEAPI DECLSPEC_NORETURN void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD code);
KX_END_DECLS

#endif
