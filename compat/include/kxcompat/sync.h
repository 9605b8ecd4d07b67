#ifndef KXCOMPAT_SYNC_H
#define KXCOMPAT_SYNC_H

#include "kxcompat/types.h"

/* Opaque storage for a recursive lock; same size on every build of the layer. */
typedef struct _CRITICAL_SECTION {
    void* impl[12];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

/* Opaque storage for a condition variable; it needs no deletion. */
typedef struct _CONDITION_VARIABLE {
    void* impl[12];
} CONDITION_VARIABLE, *PCONDITION_VARIABLE;

KX_BEGIN_DECLS
WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
/* A held section is tried again up to spinCount times before the caller sleeps. */
WINBASEAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section,
                                                             DWORD spinCount);
WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
/* The section must be held once (not recursively) by the caller of SleepConditionVariableCS,
 * which answers FALSE with ERROR_TIMEOUT when the time is up. */
WINBASEAPI void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE variable);
WINBASEAPI BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE variable,
                                                LPCRITICAL_SECTION section, DWORD milliseconds);
WINBASEAPI void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE variable);
WINBASEAPI DWORD WINAPI GetCurrentThreadId(void);
/* Every running thread of the process passes a full memory barrier before this returns. */
WINBASEAPI void WINAPI FlushProcessWriteBuffers(void);
WINBASEAPI void WINAPI Sleep(DWORD milliseconds);

/* The monotonic clock, one count every nanosecond, the same on every processor. */
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;
WINBASEAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
KX_END_DECLS

#endif
