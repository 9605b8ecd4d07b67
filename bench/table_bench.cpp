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
constexpr int kRounds = 301;
constexpr DWORD kFirstId = 0x100000;

IUnknown* Build(DWORD id) {
    void* out = nullptr;
    kx::CreateProxyForObject(id, IID_IDrvDevice, &out);
    return static_cast<IUnknown*>(out);
}

struct TableCosts {
    double create, reuse, query, idFromProxy, idFromRandomProxy, finalRelease;
};

// Median ns per operation; live holds the proxies that stay alive meanwhile.
TableCosts Measure(const std::vector<IUnknown*>& live, DWORD* nextId) {
    std::vector<double> create, reuse, query, id, randomId, release;
    std::mt19937 random(7);
    IUnknown* hot = live.back();
    const DWORD hotId = kx::ObjectIdFromProxy(hot);
    IUnknown* batch[kBatch];
    for (int round = 0; round < kRounds; ++round) {
        double t = NowNs();
        for (IUnknown*& p : batch) p = Build((*nextId)++);
        create.push_back((NowNs() - t) / kBatch);
        t = NowNs();
        for (IUnknown* p : batch) p->Release();
        release.push_back((NowNs() - t) / kBatch);

        t = NowNs();
        for (IUnknown*& p : batch) p = Build(hotId);
        reuse.push_back((NowNs() - t) / kBatch);
        for (IUnknown* p : batch) p->Release();

        t = NowNs();
        for (IUnknown*& p : batch)
            hot->QueryInterface(IID_IDrvDevice, reinterpret_cast<void**>(&p));
        query.push_back((NowNs() - t) / kBatch);
        for (IUnknown* p : batch) p->Release();

        DWORD sum = 0;
        t = NowNs();
        for (int i = 0; i < kBatch; ++i) sum += kx::ObjectIdFromProxy(hot);
        id.push_back((NowNs() - t) / kBatch);

        IUnknown* picked[kBatch];
        for (IUnknown*& p : picked) p = live[random() % live.size()];
        t = NowNs();
        for (IUnknown* p : picked) sum += kx::ObjectIdFromProxy(p);
        randomId.push_back((NowNs() - t) / kBatch);
        Keep(sum);
    }
    return TableCosts{Median(create), Median(reuse),    Median(query),
                      Median(id),     Median(randomId), Median(release)};
}

}  // namespace

void RunTableBench() {
    BenchDevice device;
    printf("\n== proxy table: ns per operation with N live proxies (median of %d batches of %d)\n",
           kRounds, kBatch);
    printf("%-10s %10s %10s %10s %12s %14s %14s\n", "live", "create", "reuse", "QI", "IdFromProxy",
           "IdFrom(random)", "final Release");
    std::vector<IUnknown*> live;
    DWORD nextId = kFirstId;
    TableCosts first{};
    for (size_t count : {size_t(10), size_t(1000), size_t(100000)}) {
        while (live.size() < count) live.push_back(Build(nextId++));
        TableCosts c = Measure(live, &nextId);
        if (count == 10) first = c;
        printf("%-10zu %10.1f %10.1f %10.1f %12.1f %14.1f %14.1f\n", count, c.create, c.reuse,
               c.query, c.idFromProxy, c.idFromRandomProxy, c.finalRelease);
        if (count != 10) {
            printf("%-10s %9.2fx %9.2fx %9.2fx %11.2fx %13.2fx %13.2fx\n", "  vs 10",
                   c.create / first.create, c.reuse / first.reuse, c.query / first.query,
                   c.idFromProxy / first.idFromProxy, c.idFromRandomProxy / first.idFromRandomProxy,
                   c.finalRelease / first.finalRelease);
        }
    }
    for (IUnknown* p : live) p->Release();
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
