/*
 * Declares the broken-down calendar time, down to milliseconds, and the call that fills it with
 * the local time.
 */
#ifndef KXCOMPAT_LOCAL_TIME_H
#define KXCOMPAT_LOCAL_TIME_H

#include "kxcompat/types.h"

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

KX_BEGIN_DECLS
WINBASEAPI void WINAPI GetLocalTime(LPSYSTEMTIME time);
KX_END_DECLS

#endif
