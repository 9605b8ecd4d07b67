// The local time a fault's report reads, from the offsets found when the filter was set, is the
// C library's local time to the second over the two years that follow, in zones with and
// without summer time, north and south, on the hour and off it. The offsets are found once per
// process, so each zone is tried in a child of its own.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "fault_context.h"

namespace kxcompat {
// This test holds local time's unit alone, without the filter that defines the depth.
__thread int filterDepth __attribute__((tls_model("initial-exec"))) = 0;
}  // namespace kxcompat

namespace {

constexpr time_t kTwoYears = 2 * 366 * 24 * 60 * 60;
constexpr time_t kStep = 7 * 60;  // seconds: lands on every minute of the hour in turn

bool SameLocalTime(time_t t) {
    tm expected{};
    localtime_r(&t, &expected);
    SYSTEMTIME got{};
    kxcompat::LocalTimeDuringFault(t, &got);
    return got.wYear == expected.tm_year + 1900 && got.wMonth == expected.tm_mon + 1 &&
           got.wDay == expected.tm_mday && got.wDayOfWeek == expected.tm_wday &&
           got.wHour == expected.tm_hour && got.wMinute == expected.tm_min &&
           got.wSecond == expected.tm_sec;
}

long OffsetAt(time_t t) {
    tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

// The number of seconds tried whose local time differs, at most 255: steps over the two years,
// and every second of a step in which the offset changes.
int Mismatches(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    kxcompat::PrepareLocalTimeForFaults();
    const time_t start = time(nullptr);
    int mismatches = 0;
    for (time_t t = start; t < start + kTwoYears && mismatches < 255; t += kStep) {
        const bool changes = OffsetAt(t) != OffsetAt(t + kStep);
        for (time_t second = t; second < t + (changes ? kStep : 1); ++second)
            mismatches += !SameLocalTime(second);
    }
    return mismatches > 255 ? 255 : mismatches;
}

TEST(FaultLocalTime, IsTheZonesLocalTimeForTwoYears) {
    // POSIX rules, so no zone file is needed.
    const char* const kZones[] = {
        "UTC0",
        "EST5EDT,M3.2.0,M11.1.0",
        "<-04>4<-03>,M9.1.6/24,M4.1.6/24",       // southern summer across the new year
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",  // half an hour off, half an hour of summer
        "<+0545>-5:45",
    };
    for (const char* zone : kZones) {
        const pid_t child = fork();
        if (child == 0) _exit(Mismatches(zone));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << zone;
        EXPECT_EQ(WEXITSTATUS(status), 0) << zone;
    }
}

}  // namespace
