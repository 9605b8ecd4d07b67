/* Basic Win32 types for i386 (ILP32): long is 32 bits, so the Windows definitions hold as they
 * stand and overloads resolve as they do under the real headers. */
#ifndef KXCOMPAT_TYPES_H
#define KXCOMPAT_TYPES_H

#include <stddef.h>

#if !defined(__i386__)
#error "the Win32 layer targets 32-bit x86 only"
#endif

#ifdef __cplusplus
#define KX_EXTERN_C extern "C"
/* Gives the declarations between the pair C linkage, so C and C++ callers link to the same
   unmangled names. */
#define KX_BEGIN_DECLS extern "C" {
#define KX_END_DECLS }
#else
#define KX_EXTERN_C extern
#define KX_BEGIN_DECLS
#define KX_END_DECLS
#endif

/* Under stdcall the callee pops its arguments. A function or callback whose declaration lacks the
   attribute leaves the stack pointer wrong after the call. */
#define WINAPI __attribute__((stdcall))
#define CALLBACK __attribute__((stdcall))
#define APIENTRY WINAPI
#define STDMETHODCALLTYPE __attribute__((stdcall))
#define STDAPICALLTYPE __attribute__((stdcall))
#define STDAPI KX_EXTERN_C HRESULT STDAPICALLTYPE
#define DECLSPEC_NORETURN __attribute__((noreturn))

/* Default visibility keeps these functions exported even when the library is built with hidden
   visibility. */
#define WINBASEAPI KX_EXTERN_C __attribute__((visibility("default")))

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
/* Must stay unsigned long although unsigned int is equally wide here: C++ treats them as distinct
   types, so a change would alter overloads and mangled names. */
typedef unsigned long DWORD;
typedef int INT;
typedef unsigned int UINT;
typedef long LONG;
typedef unsigned long ULONG;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
/* A 16-bit UTF-16 unit. Where wchar_t is 32 bits wide, as is usual on Linux, L"" literals do not
   match it. */
typedef unsigned short WCHAR;
typedef long long LONGLONG;
typedef unsigned long long ULONGLONG;
typedef int INT_PTR;
typedef unsigned int UINT_PTR;
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
typedef ULONG_PTR SIZE_T;
typedef ULONG_PTR DWORD_PTR;
/* Signed, so failure codes, which have the top bit set, are negative: 0x80004005 fails, while 0
   and 1 are both successes. */
typedef long HRESULT;
typedef void VOID;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* LPOLESTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCOLESTR;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
/* HINSTANCE and HMODULE are one type, so overloads cannot tell them apart. */
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HANDLE HGLOBAL;

/* All bits set, hence not NULL: a handle variable has to be compared with the value its creating
   call uses for failure. */
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

#define MAX_PATH 260
#define MAXDWORD 0xffffffffUL

/* Both macros cut to 16 bits: for 0x12345678, LOWORD gives 0x5678 and HIWORD gives 0x1234. */
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xffff))
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))

#endif
