// The performance counter: CLOCK_MONOTONIC in nanoseconds.
#include <windows.h>

#include <time.h>

extern "C" {

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    count->QuadPart = LONGLONG(now.tv_sec) * 1000000000LL + now.tv_nsec;
    return TRUE;
}

}  // extern "C"
