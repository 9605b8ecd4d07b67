#ifndef KXCOMPAT_SYNC_H
#define KXCOMPAT_SYNC_H

#include "kxcompat/types.h"

/* Opaque storage for a recursive lock; same size on every build of the layer. */
typedef struct _CRITICAL_SECTION {
    void* impl[12];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

KX_BEGIN_DECLS
WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI DWORD WINAPI GetCurrentThreadId(void);
WINBASEAPI void WINAPI Sleep(DWORD milliseconds);
KX_END_DECLS

#endif
