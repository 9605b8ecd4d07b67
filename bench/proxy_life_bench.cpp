// What a proxy costs over its life: the heap a live one holds (100,000 of them, against the
// minimal shape {vtable, count, id, handle} and against as many bare open handles), the life of
// a yielded child (yield, QueryInterface, two Releases) on one and on eight threads, and the
// final Release against the CreateFileA/CloseHandle pair it is built around.
#include "proxy_life_bench.h"

#include <kestrix/kestrix.h>
#include <malloc.h>
#include <stdio.h>

#include <thread>
#include <vector>

#include "allocation_count.h"
#include "bench_device.h"
#include "bench_harness.h"
#include "proxy/proxy_factory.h"
#include "transport/driver_device.h"

namespace kxbench {
namespace {

constexpr DWORD kLive = 100000;
constexpr DWORD kMinimalShape = 32;  // {vtable, refCount, objectId, hDevice} and the iid: 32 B
constexpr int kThreads = 8;
constexpr int kLivesPerRun = 20000;
constexpr int kRuns = 7;

// Large blocks (the table's indexes) come from mmap and count apart.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

IUnknown* Yield(HANDLE through, DWORD id) {
    void* out = nullptr;
    kx::CreateProxyForObject(through, id, IID_IDrvDevice, &out);
    return static_cast<IUnknown*>(out);
}

void HeapPerProxy(HANDLE parent) {
    std::vector<IUnknown*> live;
    live.reserve(kLive);
    std::vector<HANDLE> handles;
    handles.reserve(kLive);
    const size_t before = HeapInUse();
    Allocations made = CountAllocations([&] {
        for (DWORD i = 0; i < kLive; ++i) live.push_back(Yield(parent, 0x200000 + i));
    });
    const size_t proxies = HeapInUse() - before;
    for (IUnknown* p : live) p->Release();
    const size_t handlesBefore = HeapInUse();
    for (DWORD i = 0; i < kLive; ++i) {
        HANDLE h = INVALID_HANDLE_VALUE;
        kx::OpenDriverDevice(&h);
        handles.push_back(h);
    }
    const size_t opened = HeapInUse() - handlesBefore;
    for (HANDLE h : handles) kx::CloseDriverDevice(h);
    printf(
        "heap per live proxy at %u: %.1f B in %.2f heap blocks (%.2fx the minimal %u B); "
        "of it a bare open handle %.1f B, the server's own %.1f B\n",
        unsigned(kLive), double(proxies) / kLive, double(made.heap) / kLive,
        double(proxies) / kLive / kMinimalShape, unsigned(kMinimalShape), double(opened) / kLive,
        double(proxies - opened) / kLive);
}

// One life of a child: yielded, handed out again by a QueryInterface, released twice.
void Lives(HANDLE parent, DWORD firstId, int lives) {
    for (int i = 0; i < lives; ++i) {
        IUnknown* child = Yield(parent, firstId + DWORD(i));
        IUnknown* again = nullptr;
        child->QueryInterface(IID_IDrvDevice, reinterpret_cast<void**>(&again));
        again->Release();
        child->Release();
    }
}

// The table's share of a life, on stand-ins that own no handle: the entry published, the live
// proxy handed out again by the factory, the entry removed.
void TableLives(HANDLE parent, DWORD firstId, int lives) {
    for (int i = 0; i < lives; ++i) {
        IUnknown* standIn = reinterpret_cast<IUnknown*>(UINT_PTR(firstId + DWORD(i)) * 4);
        volatile LONG count = 1;
        void* out = nullptr;
        kx::PublishProxy(firstId + DWORD(i), 0, standIn, IID_IDrvDevice, &count, &out);
        kx::CreateProxyForObject(parent, firstId + DWORD(i), IID_IDrvDevice, &out);
        kx::UnregisterProxy(firstId + DWORD(i), standIn);
    }
}

struct LifeRun {
    double livesPerSecond;
    double cpuNsPerLife;
};

using LifeLoop = void (*)(HANDLE parent, DWORD firstId, int lives);

LifeRun RunLives(LifeLoop loop, HANDLE parent, int threads, DWORD firstId) {
    std::vector<std::thread> workers;
    std::vector<double> cpu(threads);
    const double start = NowNs();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const double c = ThreadCpuNs();
            loop(parent, firstId + DWORD(t) * 0x100000, kLivesPerRun);
            cpu[t] = ThreadCpuNs() - c;
        });
    }
    for (std::thread& w : workers) w.join();
    const double wall = NowNs() - start;
    double cpuTotal = 0;
    for (double c : cpu) cpuTotal += c;
    const double lives = double(threads) * kLivesPerRun;
    return LifeRun{lives / wall * 1e9, cpuTotal / lives};
}

void LifeScaling(const char* what, LifeLoop loop, HANDLE parent) {
    std::vector<double> one, eight, ratio, cpuOne, cpuEight;
    DWORD id = 0x1000000;
    for (int run = 0; run < kRuns; ++run) {
        const bool oneFirst = run % 2 == 0;
        LifeRun a{}, b{};
        if (oneFirst) a = RunLives(loop, parent, 1, id += 0x1000000);
        b = RunLives(loop, parent, kThreads, id += 0x1000000);
        if (!oneFirst) a = RunLives(loop, parent, 1, id += 0x1000000);
        one.push_back(a.livesPerSecond);
        eight.push_back(b.livesPerSecond);
        ratio.push_back(b.livesPerSecond / a.livesPerSecond);
        cpuOne.push_back(a.cpuNsPerLife);
        cpuEight.push_back(b.cpuNsPerLife);
    }
    printf(
        "%s: 1 thread %.0f k/s (%.0f ns CPU each), %d threads %.0f k/s (%.0f ns CPU each): "
        "%.2fx the total of one (median of %d)\n",
        what, Median(one) / 1e3, Median(cpuOne), kThreads, Median(eight) / 1e3, Median(cpuEight),
        Median(ratio), kRuns);
}

void FinalReleaseAgainstOpenClose(HANDLE parent) {
    constexpr int kBatch = 16;
    DWORD id = 0x40000000;
    IUnknown* built[kBatch];
    HANDLE opened[kBatch];
    auto finalRelease = [&] {
        for (IUnknown*& p : built) p = Yield(parent, id++);
        const double t = NowNs();
        for (IUnknown* p : built) p->Release();
        return (NowNs() - t) / kBatch;
    };
    auto openClose = [&] {
        const double t = NowNs();
        for (HANDLE& h : opened) kx::OpenDriverDevice(&h);
        for (HANDLE h : opened) kx::CloseDriverDevice(h);
        return (NowNs() - t) / kBatch;
    };
    std::vector<double> releases, pairs, ratio;
    for (int round = 0; round < 301; ++round) {
        const double a = round % 2 ? finalRelease() : 0;
        const double b = openClose();
        const double c = round % 2 ? a : finalRelease();
        releases.push_back(c);
        pairs.push_back(b);
        ratio.push_back(c / b);
    }
    printf(
        "final Release %.0f ns, CreateFileA + CloseHandle %.0f ns: %.2fx (median of 301 "
        "batches of %d)\n",
        Median(releases), Median(pairs), Median(ratio), kBatch);
}

}  // namespace

void RunProxyLifeBench() {
    printf("\n== proxy life\n");
    kx::DeviceHandle parent;
    if (!parent.Open()) return;
    HeapPerProxy(parent.get());
    LifeScaling("proxy life (yield, QueryInterface, Release x2)", &Lives, parent.get());
    LifeScaling("the table's share (publish, reuse, remove)", &TableLives, parent.get());
    FinalReleaseAgainstOpenClose(parent.get());
}

}  // namespace kxbench
