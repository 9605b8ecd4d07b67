// Timing for the benchmarks. Absolute times on a shared machine drift by up to 2x, so what is
// compared is measured in pairs: batches of the two sides alternate, and the ratio is the
// median over rounds of the per-round ratio.
#pragma once

#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <vector>

namespace kxbench {

inline double NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

inline double ThreadCpuNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// Keeps a result alive so the compiler cannot drop the work that made it.
template <class T>
inline void Keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

// Nanoseconds per call of one batch of calls.
template <class Call>
double BatchNs(Call& call, int calls) {
    const double start = NowNs();
    for (int i = 0; i < calls; ++i) call();
    return (NowNs() - start) / calls;
}

struct PairResult {
    double subjectNs;   // median per call
    double baselineNs;  // median per call
    double ratio;       // median over rounds of subject / baseline
};

// subject and baseline in alternating batches, after one warm-up batch of each.
template <class Subject, class Baseline>
PairResult ComparePair(Subject subject, Baseline baseline, int calls, int rounds = 21) {
    BatchNs(subject, calls);
    BatchNs(baseline, calls);
    std::vector<double> s, b, r;
    for (int i = 0; i < rounds; ++i) {
        const bool subjectFirst = i % 2 == 0;  // neither side always runs first
        double sn = 0, bn = 0;
        if (subjectFirst) sn = BatchNs(subject, calls);
        bn = BatchNs(baseline, calls);
        if (!subjectFirst) sn = BatchNs(subject, calls);
        s.push_back(sn);
        b.push_back(bn);
        r.push_back(sn / bn);
    }
    return PairResult{Median(s), Median(b), Median(r)};
}

inline void PrintHeader(const char* section, const char* subject, const char* baseline) {
    printf("\n== %s\n%-44s %12s %12s %8s %10s\n", section, "", subject, baseline, "ratio",
           "diff ns");
}

inline void PrintPair(const char* what, const PairResult& p) {
    printf("%-44s %9.1f ns %9.1f ns %7.2fx %+10.1f\n", what, p.subjectNs, p.baselineNs, p.ratio,
           p.subjectNs - p.baselineNs);
}

}  // namespace kxbench
