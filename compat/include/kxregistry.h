/* Where the Win32 layer keeps its registry, for hosts and tools.
 *
 * By default the registry lives in the memory of the process and starts empty. A host that
 * wants a registration to be seen by other processes points it at a file; every registry call
 * after that reads the file under a lock and writes it back after each change, so processes
 * that share the file see each other's changes at once.
 *
 * The file is text, one line each:
 *
 *     # comment (ignored), and blank lines
 *     [HKEY_CLASSES_ROOT\CLSID\{1446EF61-7128-11D3-82D2-0050DA0D96CA}]
 *     @ = sz "Orbix 4Z  \0"
 *     "ThreadingModel" = sz "Apartment\0"
 *     "Flags" = dword 0x00000001
 *     "Blob" = binary hex:01,ff,00
 *     "Odd" = type(11) hex:
 *
 * A [key] line names a key by its full path below one of HKEY_CLASSES_ROOT, HKEY_CURRENT_USER
 * and HKEY_LOCAL_MACHINE; each key has its line, so empty keys are kept. The value lines that
 * follow belong to that key: its default value is @, other names are quoted. The type is sz,
 * expand_sz, binary, dword, multi_sz or type(N). The data is a quoted byte string (exactly the
 * stored bytes: \0 \\ \" \xHH escapes, so a terminating zero shows as \0), hex:HH,HH,... , or
 * for a 4-byte dword 0xHHHHHHHH. In key paths a % and bytes outside printable ASCII are
 * written %HH. Names compare without regard to ASCII case.
 *
 * The file is replaced atomically (a temporary file "<path>.tmp.<pid>" renamed over it) after
 * every change; the file "<path>.lock" serialises the processes that use it. A writer removes
 * the temporary files that writers which died before their rename left behind. */
#ifndef KXREGISTRY_H
#define KXREGISTRY_H

#include <windows.h>

#define KXREGISTRY_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* NULL: back to a registry in memory, starting empty. Returns FALSE for an empty path. */
KXREGISTRY_API BOOL KxSetRegistryFile(const char* path);

/* Consulted by RegCreateKeyExA (whether or not the key exists), RegSetValueExA and
 * RegDeleteKeyA with the full path of the key they change, as the caller spelt it
 * ("HKEY_CLASSES_ROOT\\Kestrix\\CLSID"); FALSE makes that call fail with ERROR_ACCESS_DENIED.
 * It runs under the registry's lock and must not call the registry. NULL removes it. For tests
 * of what a refused change does. */
typedef BOOL (*KxRegistryWriteHook)(const char* keyPath);
KXREGISTRY_API void KxSetRegistryWriteHook(KxRegistryWriteHook hook);

#ifdef __cplusplus
}
#endif

#endif
