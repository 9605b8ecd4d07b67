// Proxy life on one thread against eight: a parent yields a new child (the yield's exchange,
// the child's build and its open), QueryInterface on the child, two Releases (the second the
// final one: the remote Release and the close); and the table's share of it alone. Then the
// heap one live proxy holds with 100,000 alive, against the minimal shape {vtable, count, id,
// handle} allocated alike and against as many bare open handles.
#include <kestrix/kestrix.h>
#include <kestrix/protocol.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "allocation_count.h"
#include "bench_device.h"
#include "bench_harness.h"
#include "bench_sections.h"
#include "proxy/proxy_factory.h"
#include "thread_scaling.h"
#include "transport/driver_device.h"

namespace kxbench {
namespace {

constexpr int kThreads = 8;
constexpr int kLives = 20000;  // per thread and round: long against the threads' wake-up
constexpr DWORD kParentId = 0x61;
constexpr int kLiveProxies = 100000;

// New object ids from kFirst on, each thread counting in a range of its own, as the server's
// cost is measured here: one counter for all would make the ids the thing that does not scale.
template <DWORD kFirst>
DWORD FreshId() {
    constexpr DWORD kRange = 0x100000;
    // On a line of its own: what sits beside it is read at every call.
    alignas(64) static std::atomic<DWORD> ranges{kFirst};
    thread_local DWORD next = 0, end = 0;
    if (next == end) {
        next = ranges.fetch_add(kRange, std::memory_order_relaxed);
        end = next + kRange;
    }
    return next++;
}

// The adapter manager's yields answer with a new object id each, so every yield builds a child.
class FreshChildren final : public WireHandler {
  public:
    BOOL Answer(const BYTE*, DWORD, BYTE* out, DWORD outLength, DWORD* returned) override {
        if (outLength < 8) return FALSE;
        memset(out, 0, outLength);
        const DWORD id = FreshId<0x1000000>();
        memcpy(out + outLength - 4, &id, 4);
        *returned = outLength;
        return TRUE;
    }
};

IDrvAdapterMgr* parents[kThreads];

void Life(int thread) {
    IDrvDevice* child = nullptr;
    parents[thread]->Slot3(0, &child);
    IUnknown* again = nullptr;
    child->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again));
    again->Release();
    child->Release();
}

// The table's share of a life, on stand-ins that own no handle: the entry published, the live
// proxy handed out again by the factory, the entry removed. A stand-in's address is four times
// its id, which stays below 2^32 for the ids the rounds take (a range of 2^20 per thread each).
void TableLife(int) {
    const DWORD id = FreshId<0x20000000>();
    IUnknown* standIn = reinterpret_cast<IUnknown*>(UINT_PTR(id) * 4);
    volatile LONG count = 1;
    void* out = nullptr;
    kx::PublishProxy(id, 0, standIn, IID_IDrvDevice, &count, &out);
    kx::CreateProxyForObject(INVALID_HANDLE_VALUE, id, IID_IDrvDevice, &out);
    kx::UnregisterProxy(id, standIn);
}

struct Minimal {
    virtual ~Minimal() = default;
    LONG count = 1;
    DWORD id = 0;
    HANDLE handle = nullptr;
};

// Large blocks (the table's indexes) come from mmap and count apart.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

size_t ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(statm);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// Heap and resident bytes per object, and allocations per object, of `count` made by make().
template <class Make>
void PrintPerObject(const char* what, int count, Make make) {
    const size_t heap = HeapInUse(), resident = ResidentBytes();
    Allocations made{};
    if (kCountsHeap)
        made = CountAllocations([&] { make(); });
    else
        make();
    printf("%-44s %10.1f B %10.1f B %10.2f\n", what, double(HeapInUse() - heap) / count,
           double(ResidentBytes() - resident) / count, double(made.heap) / count);
}

// Each kind is kept until all are measured, so none grows into memory another gave back.
void PrintHeapPerLiveProxy() {
    printf("\n== proxy heap: per live object with %d alive\n%-44s %12s %12s %10s\n", kLiveProxies,
           "", "heap", "resident", "mallocs");
    std::vector<Minimal*> minimal;
    minimal.reserve(kLiveProxies);
    PrintPerObject("minimal shape {vtable, count, id, handle}", kLiveProxies, [&] {
        for (int i = 0; i < kLiveProxies; ++i) minimal.push_back(new Minimal);
    });
    std::vector<IUnknown*> proxies;
    proxies.reserve(kLiveProxies);
    PrintPerObject("IDrvDevice proxy", kLiveProxies, [&] {
        for (int i = 0; i < kLiveProxies; ++i) {
            void* out = nullptr;
            kx::CreateProxyForObject(INVALID_HANDLE_VALUE, 0x500000 + DWORD(i), IID_IDrvDevice,
                                     &out);
            proxies.push_back(static_cast<IUnknown*>(out));
        }
    });
    std::vector<HANDLE> handles(kLiveProxies, INVALID_HANDLE_VALUE);
    PrintPerObject("of it, its open device handle", kLiveProxies, [&] {
        for (HANDLE& h : handles) kx::OpenDriverDevice(&h);
    });
    for (HANDLE h : handles) kx::CloseDriverDevice(h);
    for (IUnknown* p : proxies) p->Release();
    for (Minimal* m : minimal) delete m;
}

}  // namespace

void RunLifeBench() {
    BenchDevice device;
    FreshChildren children;
    device.SetHandler(KxWireAdapterMgr, &children);
    for (IDrvAdapterMgr*& parent : parents) {
        void* out = nullptr;
        kx::CreateProxyForObject(INVALID_HANDLE_VALUE, kParentId, IID_IDrvAdapterMgr, &out);
        parent = static_cast<IDrvAdapterMgr*>(out);
    }
    PrintScalingHeader("proxy life: yield a child, QueryInterface, Release x2", kThreads);
    PrintScaling("proxy life", CompareThreads(&Life, kThreads, kLives));
    PrintScaling("the table's share (publish, reuse, remove)",
                 CompareThreads(&TableLife, kThreads, kLives));
    for (IDrvAdapterMgr* parent : parents) parent->Release();
    PrintHeapPerLiveProxy();
}

}  // namespace kxbench
