// The same work on one thread and on several at once, in alternating rounds: each round gives
// the CPU time per operation (the threads' own CPU clocks, so time spent waiting for the
// machine's other jobs is not counted) and the total throughput (operations of all threads
// over the wall time from their common start to the last one's end).
#pragma once

#include <stdio.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_harness.h"

namespace kxbench {

struct ScalingRun {
    double cpuNs;      // per operation, median over rounds
    double perSecond;  // operations of all threads, median over rounds
};

struct ScalingResult {
    ScalingRun one, many;
    double ratio;  // median over rounds of the throughput on many threads over one
};

// operation(thread) `operations` times on each of `threads` threads, started together.
template <class Operation>
void RunOnThreads(int threads, int operations, Operation& operation, double* cpuNs,
                  double* perSecond) {
    // The threads wait for the start asleep: on a shared machine a spinning one would take a
    // processor from one still starting.
    std::mutex lock;
    std::condition_variable started;
    bool go = false;
    std::vector<double> cpu(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> hold(lock);
                started.wait(hold, [&] { return go; });
            }
            const double start = ThreadCpuNs();
            for (int i = 0; i < operations; ++i) operation(t);
            cpu[t] = ThreadCpuNs() - start;
        });
    }
    const double start = NowNs();
    {
        std::lock_guard<std::mutex> hold(lock);
        go = true;
    }
    started.notify_all();
    for (std::thread& t : running) t.join();
    const double wall = NowNs() - start;
    double totalCpu = 0;
    for (double c : cpu) totalCpu += c;
    *cpuNs = totalCpu / (double(threads) * operations);
    *perSecond = double(threads) * operations / wall * 1e9;
}

// One thread against `threads`, `operations` per thread and round, the order alternating.
template <class Operation>
ScalingResult CompareThreads(Operation operation, int threads, int operations, int rounds = 11) {
    std::vector<double> oneCpu, oneRate, manyCpu, manyRate, ratios;
    double cpu = 0, rate = 0;
    RunOnThreads(1, operations, operation, &cpu, &rate);  // warm-up
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool many = (side == 0) == (round % 2 == 0);
            RunOnThreads(many ? threads : 1, operations, operation, &cpu, &rate);
            (many ? manyCpu : oneCpu).push_back(cpu);
            (many ? manyRate : oneRate).push_back(rate);
        }
        ratios.push_back(manyRate.back() / oneRate.back());
    }
    return ScalingResult{
        {Median(oneCpu), Median(oneRate)}, {Median(manyCpu), Median(manyRate)}, Median(ratios)};
}

inline void PrintScalingHeader(const char* section, int threads) {
    char cpu[24], rate[24];
    snprintf(cpu, sizeof cpu, "%d th CPU ns", threads);
    snprintf(rate, sizeof rate, "%d th k/s", threads);
    printf(
        "\n== %s: CPU per operation, total throughput (median of rounds)\n%-44s %12s %12s %12s "
        "%12s %8s\n",
        section, "", "1 th CPU ns", "1 th k/s", cpu, rate, "ratio");
}

inline void PrintScaling(const char* what, const ScalingResult& r) {
    printf("%-44s %12.1f %12.0f %12.1f %12.0f %7.2fx\n", what, r.one.cpuNs, r.one.perSecond / 1e3,
           r.many.cpuNs, r.many.perSecond / 1e3, r.ratio);
}

}  // namespace kxbench
