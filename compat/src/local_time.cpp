// Local time. Outside a fault it is the C library's; while a fault is handled that cannot be
// used (localtime_r and even gmtime_r take the time zone lock, and may read the zone file and
// allocate), so local time comes from the UTC offsets found when the filter was set.
#include "fault_context.h"

#include <windows.h>

#include <time.h>

namespace kxcompat {
namespace {

// From 'from' on, until the next change, local time is UTC + offset seconds.
struct OffsetChange {
    time_t from;
    long offset;
};

// Changes are looked for a week at a time (zones change at most twice a month or so) over two
// years from when the filter is first set, and each is pinned to its second; after the last
// one found its offset holds. Some hundred lookups: under 2 ms with a zone file.
constexpr time_t kDay = 24 * 60 * 60;
constexpr time_t kStep = 7 * kDay;
constexpr int kSteps = 2 * 53;
constexpr int kMaxChanges = 16;

OffsetChange offsetChanges[kMaxChanges];
int offsetChangeCount = 0;  // published last, with release: readers see whole entries

long OffsetAt(time_t when) {
    tm local{};
    localtime_r(&when, &local);
    return local.tm_gmtoff;
}

// The first second after 'before' whose offset differs from the one at 'before', given that
// 'after' has another offset.
time_t FirstSecondOfChange(time_t before, time_t after) {
    const long offset = OffsetAt(before);
    while (after - before > 1) {
        time_t middle = before + (after - before) / 2;
        (OffsetAt(middle) == offset ? before : after) = middle;
    }
    return after;
}

void FindOffsetChanges() {
    const time_t now = time(nullptr);
    int count = 0;
    offsetChanges[count++] = {0, OffsetAt(now)};
    time_t at = now;
    for (int i = 0; i < kSteps && count < kMaxChanges; ++i, at += kStep) {
        const long next = OffsetAt(at + kStep);
        if (next == offsetChanges[count - 1].offset) continue;
        offsetChanges[count++] = {FirstSecondOfChange(at, at + kStep), next};
    }
    __atomic_store_n(&offsetChangeCount, count, __ATOMIC_RELEASE);
}

long OffsetDuringFault(time_t when) {
    const int count = __atomic_load_n(&offsetChangeCount, __ATOMIC_ACQUIRE);
    long offset = 0;
    for (int i = 0; i < count && offsetChanges[i].from <= when; ++i)
        offset = offsetChanges[i].offset;
    return offset;
}

// The civil date of a count of days since 1970-01-01 (proleptic Gregorian), in plain
// arithmetic: eras of 400 years, each starting on March 1.
void CivilDate(long days, WORD* year, WORD* month, WORD* day) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
    *day = WORD(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    *month = WORD(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    *year = WORD(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

}  // namespace

void PrepareLocalTimeForFaults() {
    static const bool found = (FindOffsetChanges(), true);
    (void)found;
}

void LocalTimeDuringFault(time_t utc, LPSYSTEMTIME systemTime) {
    const long long local = static_cast<long long>(utc) + OffsetDuringFault(utc);
    long days = long(local / kDay);
    long seconds = long(local % kDay);
    if (seconds < 0) {
        seconds += kDay;
        --days;
    }
    CivilDate(days, &systemTime->wYear, &systemTime->wMonth, &systemTime->wDay);
    systemTime->wDayOfWeek = WORD(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
    systemTime->wHour = WORD(seconds / 3600);
    systemTime->wMinute = WORD(seconds / 60 % 60);
    systemTime->wSecond = WORD(seconds % 60);
}

}  // namespace kxcompat

extern "C" void WINAPI GetLocalTime(LPSYSTEMTIME systemTime) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    systemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
    if (kxcompat::HandlingFault()) {
        kxcompat::LocalTimeDuringFault(now.tv_sec, systemTime);
        return;
    }
    tm local{};
    localtime_r(&now.tv_sec, &local);
    systemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    systemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    systemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    systemTime->wDay = static_cast<WORD>(local.tm_mday);
    systemTime->wHour = static_cast<WORD>(local.tm_hour);
    systemTime->wMinute = static_cast<WORD>(local.tm_min);
    systemTime->wSecond = static_cast<WORD>(local.tm_sec);
}
