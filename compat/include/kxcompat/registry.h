/* The registry: predefined root keys, keys opened below them, typed values. */
#ifndef KXCOMPAT_REGISTRY_H
#define KXCOMPAT_REGISTRY_H

#include "kxcompat/types.h"

/* Points to a struct type of its own that is left incomplete, so the compiler rejects an HMODULE
   passed where a key is expected. */
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
/* The registry calls return their error code directly, with 0 for success, so callers test the
   result and not GetLastError. */
typedef LONG LSTATUS;

#ifndef KXCOMPAT_FILETIME_DEFINED
#define KXCOMPAT_FILETIME_DEFINED
/* A 64-bit count of 100-nanosecond ticks since 1601, in two halves: the value is (high << 32) |
   low. */
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
#endif

/* The root keys are fixed numbers dressed as handles, not pointers to follow. They can be passed
   as the key argument without being opened first. */
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000UL)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001UL)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002UL)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
/* Read and write share READ_CONTROL, so KEY_READ & KEY_WRITE is 0x20000 and not 0. To check for
   write access, test a specific bit such as KEY_SET_VALUE. */
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define SYNCHRONIZE 0x00100000L
#define MAXIMUM_ALLOWED 0x02000000L
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
/* Works out to 0x20000 | 0x1 | 0x8 | 0x10 = 0x20019. */
#define KEY_READ \
    ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
/* STANDARD_RIGHTS_ALL includes the SYNCHRONIZE bit, so here the mask does remove something:
   0x1F003F becomes 0xF003F. */
#define KEY_ALL_ACCESS                                                             \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | \
      KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &                     \
     ~SYNCHRONIZE)

/* Registry errors of winerror.h that only the registry produces. */
#define ERROR_BAD_PATHNAME 161L
#define ERROR_BADDB 1009L
#define ERROR_REGISTRY_IO_FAILED 1016L

KX_BEGIN_DECLS
WINBASEAPI LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                                          DWORD options, REGSAM access,
                                          LPSECURITY_ATTRIBUTES security, PHKEY result,
                                          LPDWORD disposition);
WINBASEAPI LSTATUS WINAPI RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
WINBASEAPI LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                                        PHKEY result);
WINBASEAPI LSTATUS WINAPI RegCloseKey(HKEY key);
/* For the string types dataBytes counts the terminator too, so "abc" is stored with 4. */
WINBASEAPI LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                                         const BYTE* data, DWORD dataBytes);
/* On entry dataBytes holds the capacity of data and on return the size of the value, so it must be
   set again before the next query. */
WINBASEAPI LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved,
                                           LPDWORD type, LPBYTE data, LPDWORD dataBytes);
/* nameChars goes in as the buffer size including the terminator and comes back as the length
   without it. A loop over index must therefore reset it on each pass, or a longer name after a
   short one no longer fits. */
WINBASEAPI LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars,
                                        LPDWORD reserved, LPSTR keyClass, LPDWORD classChars,
                                        PFILETIME lastWriteTime);
WINBASEAPI LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars,
                                        LPDWORD reserved, LPDWORD type, LPBYTE data,
                                        LPDWORD dataBytes);
WINBASEAPI LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
KX_END_DECLS

#endif
