/* Mutexes, threads and waiting on either. */
#ifndef KXCOMPAT_THREADS_H
#define KXCOMPAT_THREADS_H

#include "kxcompat/types.h"

#define INFINITE 0xFFFFFFFFUL
#define WAIT_OBJECT_0 0x00000000UL
#define WAIT_ABANDONED 0x00000080UL
#define WAIT_TIMEOUT 0x00000102UL
#define WAIT_FAILED 0xFFFFFFFFUL
#define STILL_ACTIVE 0x00000103UL

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

KX_BEGIN_DECLS
/* Unnamed mutexes only; the owner may take one again and releases it as often as it took it. */
WINBASEAPI HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner,
                                      LPCSTR name);
WINBASEAPI BOOL WINAPI ReleaseMutex(HANDLE mutex);
/* Mutexes and threads. */
WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
/* Creation flags must be 0. */
WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                                      LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                      LPDWORD threadId);
WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
/* Ends the thread's device call in flight when its device supports cancel (it then fails with
 * the device's error); FALSE with ERROR_NOT_FOUND when there is none. */
WINBASEAPI BOOL WINAPI CancelSynchronousIo(HANDLE thread);
KX_END_DECLS

#endif
