// Calls per second of three proxy methods against a device that answers at once: a
// fixed-length call (IDrvUnit Slot7), a counted array (IDrvUnit Slot11, 64 elements) and the
// 4108-byte request of IDrvChannel Slot7. The device does no work, so what is measured is the
// proxy, the transport and the Win32 layer's DeviceIoControl.
#include <kestrix/kestrix.h>
#include <kxdevice.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "proxy/proxy_factory.h"

namespace {

constexpr char kDevicePath[] = "\\\\.\\QXPROXY\\IDriver";

// A device that accepts every open and answers every call with nothing written: the reply
// keeps its zero fill and reads as S_OK.
void* OpenDevice(void* device) {
    return device;
}
void CloseDevice(void*, void*) {}
BOOL AnswerAtOnce(void*, void*, DWORD, const void*, DWORD, void*, DWORD, DWORD* returned) {
    *returned = 0;
    return TRUE;
}

int allocations = 0;
BOOL CountAllocation(SIZE_T) {
    ++allocations;
    return TRUE;
}

struct Result {
    double nsPerCall;
    double allocationsPerCall;
};

// The median of several timed runs of iterations calls each.
Result Measure(const std::function<HRESULT()>& call, int iterations) {
    constexpr int kRuns = 9;
    for (int i = 0; i < iterations / 10; ++i) call();  // warm up
    std::vector<double> runs;
    allocations = 0;
    KxSetAllocHook(&CountAllocation);
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i) call();
        auto elapsed = std::chrono::steady_clock::now() - start;
        runs.push_back(std::chrono::duration<double, std::nano>(elapsed).count() / iterations);
    }
    KxSetAllocHook(nullptr);
    std::sort(runs.begin(), runs.end());
    return Result{runs[kRuns / 2], double(allocations) / (double(kRuns) * iterations)};
}

template <class Interface>
Interface* MakeProxy(DWORD objectId, REFIID iid) {
    void* out = nullptr;
    if (FAILED(kx::CreateProxyForObject(objectId, iid, &out))) return nullptr;
    return static_cast<Interface*>(out);
}

}  // namespace

int main() {
    static const KxDeviceOps ops = {&OpenDevice, &CloseDevice, &AnswerAtOnce};
    static int device;
    if (!KxAttachDevice(kDevicePath, &ops, &device)) return 1;
    IDrvUnit* unit = MakeProxy<IDrvUnit>(0x51, IID_IDrvUnit);
    IDrvChannel* channel = MakeProxy<IDrvChannel>(0x52, IID_IDrvChannel);
    if (!unit || !channel) return 1;

    DWORD value = 0;
    DWORD array[64] = {};
    static KxChannelBlock block;
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        int iterations;
    } cases[] = {
        {"IDrvUnit Slot7 (fixed, 20/8 bytes)", [&] { return unit->Slot7(1, &value); }, 1000000},
        {"IDrvUnit Slot11 (n = 64, 272/260 bytes)", [&] { return unit->Slot11(64, array); },
         500000},
        {"IDrvChannel Slot7 (4108/8 bytes)", [&] { return channel->Slot7(&block); }, 200000},
    };

    const SIZE_T blocksBefore = KxGlobalBlocksInUse();
    printf("%-42s %12s %14s %14s\n", "method", "ns/call", "calls/s", "allocs/call");
    for (const Case& c : cases) {
        Result r = Measure(c.call, c.iterations);
        printf("%-42s %12.1f %14.0f %14.2f\n", c.name, r.nsPerCall, 1e9 / r.nsPerCall,
               r.allocationsPerCall);
    }
    printf("GlobalAlloc blocks still in use: %lu\n",
           static_cast<unsigned long>(KxGlobalBlocksInUse() - blocksBefore));

    channel->Release();
    unit->Release();
    KxDetachDevice(kDevicePath);
    return 0;
}
