// The proxy table's operations with 10, 1,000 and 100,000 live proxies: building a proxy for
// a new id, handing out a live one again, QueryInterface, ObjectIdFromProxy and the final
// Release; and building and releasing 100,000 proxies.
#include <kestrix/kestrix.h>
#include <stdio.h>

#include <random>
#include <vector>

#include "bench_device.h"
#include "bench_harness.h"
#include "bench_sections.h"
#include "proxy/proxy_factory.h"
#include "proxy/proxy_table.h"

namespace kxbench {
namespace {

constexpr int kBatch = 16;  // operations per timed batch: a clock read costs about as much
// Shared out over the passes: 300 / 6 = 50 batches per size in each pass, 300 samples per size in
// the end. kPasses should divide it, as the division drops any rest.
constexpr int kRounds = 300;
constexpr int kPasses = 6;
// New ids count up from here and are not taken twice, so a build with the next id does not meet a
// live proxy.
constexpr DWORD kFirstId = 0x100000;

IUnknown* Build(DWORD id) {
    void* out = nullptr;
    kx::CreateProxyForObject(INVALID_HANDLE_VALUE, id, IID_IDrvDevice, &out);
    return static_cast<IUnknown*>(out);
}

// Nanoseconds per operation, one sample per batch.
struct TableSamples {
    std::vector<double> create, reuse, query, idFromProxy, idFromRandomProxy, finalRelease;
};

// kRounds / kPasses batches of each operation; live holds the proxies that stay alive.
void Measure(const std::vector<IUnknown*>& live, DWORD* nextId, TableSamples* s) {
    // The same seed on each call, so the picks repeat from pass to pass for a given size.
    std::mt19937 random(7);
    // live must not be empty here; the smallest size is 10.
    IUnknown* hot = live.back();
    const DWORD hotId = kx::ObjectIdFromProxy(hot);
    IUnknown* batch[kBatch];
    for (int round = 0; round < kRounds / kPasses; ++round) {
        double t = NowNs();
        // Ids not used before, so each of these builds a new proxy, holding the one reference that
        // the timed Release below drops.
        for (IUnknown*& p : batch) p = Build((*nextId)++);
        s->create.push_back((NowNs() - t) / kBatch);
        t = NowNs();
        for (IUnknown* p : batch) p->Release();
        s->finalRelease.push_back((NowNs() - t) / kBatch);

        t = NowNs();
        // hotId is live, so the factory hands out hot again with one more reference. These are
        // given back outside the timed part.
        for (IUnknown*& p : batch) p = Build(hotId);
        s->reuse.push_back((NowNs() - t) / kBatch);
        for (IUnknown* p : batch) p->Release();

        t = NowNs();
        for (IUnknown*& p : batch)
            hot->QueryInterface(IID_IDrvDevice, reinterpret_cast<void**>(&p));
        s->query.push_back((NowNs() - t) / kBatch);
        for (IUnknown* p : batch) p->Release();

        DWORD sum = 0;
        t = NowNs();
        for (int i = 0; i < kBatch; ++i) sum += kx::ObjectIdFromProxy(hot);
        s->idFromProxy.push_back((NowNs() - t) / kBatch);

        IUnknown* picked[kBatch];
        // Picked before the clock starts, so the random numbers are not timed. With 10 live
        // proxies the 16 picks must repeat some.
        for (IUnknown*& p : picked) p = live[random() % live.size()];
        t = NowNs();
        for (IUnknown* p : picked) sum += kx::ObjectIdFromProxy(p);
        s->idFromRandomProxy.push_back((NowNs() - t) / kBatch);
        Keep(sum);
    }
}

// Prints the median of each column, with its ratio to base when there is one: 60 ns against 40 ns
// gives 1.50x. A row without a base is padded with blanks to keep the columns aligned.
void PrintRow(const char* label, const TableSamples& s, const TableSamples* base) {
    const std::vector<double> TableSamples::*columns[] = {&TableSamples::create,
                                                          &TableSamples::reuse,
                                                          &TableSamples::query,
                                                          &TableSamples::idFromProxy,
                                                          &TableSamples::idFromRandomProxy,
                                                          &TableSamples::finalRelease};
    printf("%-10s", label);
    for (auto column : columns) {
        const double median = Median(s.*column);
        if (base) {
            printf(" %7.1f %5.2fx", median, median / Median(base->*column));
        } else {
            printf(" %7.1f       ", median);
        }
    }
    printf("\n");
}

}  // namespace

void RunTableBench() {
    BenchDevice device;
    printf(
        "\n== proxy table: ns per operation with N live proxies, and against 10 live (median of "
        "%d batches of %d, in %d passes over the sizes)\n",
        kRounds, kBatch, kPasses);
    printf("%-10s %-14s %-14s %-14s %-14s %-14s %-14s\n", "live", "create", "reuse", "QI",
           "IdFromProxy", "IdFrom(random)", "final Release");
    constexpr size_t kSizes[] = {10, 1000, 100000};
    TableSamples samples[3];
    std::vector<IUnknown*> live;
    DWORD nextId = kFirstId;
    // Sizes alternate, so a drift of the machine's speed reaches each of them alike.
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int size = 0; size < 3; ++size) {
            // Even passes go 10, 1000, 100000 and odd ones back down, so live keeps its size from
            // one pass to the next. The sample index turns with it, so samples[0] holds the
            // 10-proxy figures in both directions.
            const size_t count = pass % 2 == 0 ? kSizes[size] : kSizes[2 - size];
            TableSamples& s = samples[pass % 2 == 0 ? size : 2 - size];
            while (live.size() < count) live.push_back(Build(nextId++));
            while (live.size() > count) {
                live.back()->Release();
                live.pop_back();
            }
            Measure(live, &nextId, &s);
        }
    }
    for (int size = 0; size < 3; ++size) {
        char label[16];
        snprintf(label, sizeof label, "%zu", kSizes[size]);
        // The 10-proxy row is the base of the others and gets no ratio.
        PrintRow(label, samples[size], size == 0 ? nullptr : &samples[0]);
    }
    for (IUnknown* p : live) p->Release();
    // clear keeps the capacity reached with 100,000 proxies, so the vector does not grow inside
    // the timed build below.
    live.clear();

    constexpr DWORD kMany = 100000;
    double t = NowNs();
    for (DWORD i = 0; i < kMany; ++i) live.push_back(Build(nextId++));
    const double built = NowNs() - t;
    t = NowNs();
    for (auto p = live.rbegin(); p != live.rend(); ++p) (*p)->Release();
    const double released = NowNs() - t;
    printf("100,000 proxies: built in %.1f ms, released newest first in %.1f ms\n", built / 1e6,
           released / 1e6);
}

}  // namespace kxbench
