#include <windows.h>

#include "thread_id.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {
// A section is a recursive mutex followed by its spin count.
struct Section {
    pthread_mutex_t mutex;
    DWORD spinCount;
};
}  // namespace
static_assert(sizeof(Section) <= sizeof(CRITICAL_SECTION), "CRITICAL_SECTION too small");
static_assert(sizeof(pthread_cond_t) <= sizeof(CONDITION_VARIABLE), "CONDITION_VARIABLE too small");

namespace kxcompat {
__thread DWORD cachedThreadId = 0;
}

namespace {

// The thread that survives a fork has a new kernel id in the child, so a value cached before the
// fork would be the parent's.
void ForgetThreadIdInChild() {
    kxcompat::cachedThreadId = 0;
}

// Exists for its initialiser, which registers the handler when the module loads.
[[maybe_unused]] const int forgetAtFork = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);

Section* SectionOf(LPCRITICAL_SECTION section) {
    return reinterpret_cast<Section*>(section);
}
pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section) {
    return &SectionOf(section)->mutex;
}
pthread_cond_t* ConditionOf(PCONDITION_VARIABLE variable) {
    return reinterpret_cast<pthread_cond_t*>(variable);
}
}  // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
    InitializeCriticalSectionAndSpinCount(section, 0);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(MutexOf(section), &attributes);
    pthread_mutexattr_destroy(&attributes);
    SectionOf(section)->spinCount = spinCount;
    return TRUE;
}

// The mutex's line is fetched for writing at once: the mutex reads it before it writes it, which
// would take the line shared first and exclusive after.
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
    __builtin_prefetch(section, 1);
    if (pthread_mutex_trylock(MutexOf(section)) == 0) return;
    for (DWORD spin = SectionOf(section)->spinCount; spin; --spin) {
        __builtin_ia32_pause();
        if (pthread_mutex_trylock(MutexOf(section)) == 0) return;
    }
    pthread_mutex_lock(MutexOf(section));
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return pthread_mutex_trylock(MutexOf(section)) == 0;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_unlock(MutexOf(section));
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(MutexOf(section));
}

void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE variable) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Must match the clock SleepConditionVariableCS reads for its deadline; changes to the wall
    // clock then leave timeouts alone.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(ConditionOf(variable), &attributes);
    pthread_condattr_destroy(&attributes);
}

BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE variable, LPCRITICAL_SECTION section,
                                     DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        pthread_cond_wait(ConditionOf(variable), MutexOf(section));
        return TRUE;
    }
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += long(milliseconds % 1000) * 1000000L;
    // pthread_cond_timedwait rejects a nanosecond field of a full second or more. 1500 ms from
    // 10.7 s gives 11 s and 1200000000 ns, carried to 12.2 s.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    if (pthread_cond_timedwait(ConditionOf(variable), MutexOf(section), &until) == 0) return TRUE;
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
}

void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE variable) {
    pthread_cond_broadcast(ConditionOf(variable));
}

DWORD WINAPI GetCurrentThreadId(void) {
    return kxcompat::CurrentThreadId();
}

void WINAPI Sleep(DWORD milliseconds) {
    timespec delay{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts nanosleep short and leaves the remainder in delay, so the loop sleeps only
    // what is left.
    while (nanosleep(&delay, &delay) != 0) {
    }
}

}  // extern "C"
