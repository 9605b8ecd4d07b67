/* Failures a test host can ask the Win32 layer for, beside the allocation hook of kxdevice.h:
 * paths that only a refused thread reaches are otherwise out of a test's reach. */
#ifndef KXTESTHOOKS_H
#define KXTESTHOOKS_H

#include <windows.h>

#define KXTESTHOOKS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* FALSE makes that CreateThread fail with ERROR_NOT_ENOUGH_MEMORY, as when the system has no
 * room for another thread; stackSize is the size the caller asked for. */
typedef BOOL (*KxThreadHook)(SIZE_T stackSize);
KXTESTHOOKS_API void KxSetThreadHook(KxThreadHook hook); /* NULL removes it */

/* Called on each thread CreateThread made: as it begins (before CreateThread returns) and as it
 * ends (before a wait on its handle returns), so a host can tell which threads still run. */
typedef void (*KxThreadWatch)(DWORD threadId, BOOL ending);
KXTESTHOOKS_API void KxSetThreadWatch(KxThreadWatch watch); /* NULL removes it */

#ifdef __cplusplus
}
#endif

#endif
