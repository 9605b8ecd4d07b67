/* What a thread needs so that its faults reach the exception filter.
 *
 * A stack overflow can only be handled on a stack of its own: a thread without an alternate
 * signal stack that overflows dies without the filter ever running. Threads made by
 * CreateThread have one from their start, and so does each thread that calls
 * SetUnhandledExceptionFilter; any other thread that runs code which may overflow its stack
 * (a client's own thread calling the server, say) calls KxInstallSignalStack once, early. */
#ifndef KXTHREAD_H
#define KXTHREAD_H

#include <windows.h>

#define KXTHREAD_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the calling thread an alternate signal stack, taken down when the thread ends; a
 * thread that already has one (its own, or a sanitizer's) keeps it. FALSE when none could be
 * made, or when called while a fault is being handled. */
KXTHREAD_API BOOL KxInstallSignalStack(void);

/* Whether exit() has begun, so that a module's destructor can tell the end of the process
 * from an unload, as DllMain's reserved argument does on Windows. Only an exit after the first
 * KxWatchProcessExit is seen; a module calls it as it loads. */
KXTHREAD_API void KxWatchProcessExit(void);
KXTHREAD_API BOOL KxProcessExiting(void);

#ifdef __cplusplus
}
#endif

#endif
