// Device handles: CreateFileA + CloseHandle on one thread against eight, bare and with one call
// on each handle (the threads then have call marks for a close to look at), and a proxy's
// final Release against a bare CreateFileA + CloseHandle pair on one thread, alone and beside
// another thread that has made a call.
#include <kestrix/kestrix.h>
#include <kestrix/protocol.h>
#include <stdio.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_device.h"
#include "bench_harness.h"
#include "bench_sections.h"
#include "proxy/proxy_factory.h"
#include "thread_scaling.h"
#include "transport/driver_device.h"

namespace kxbench {
namespace {

constexpr int kThreads = 8;
constexpr int kPairs = 20000;  // per thread and round
constexpr int kBatch = 64;     // final Releases per timed batch
constexpr int kRounds = 101;

HANDLE OpenDevice() {
    return CreateFileA(kx::kNtDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

void BarePair(int) {
    CloseHandle(OpenDevice());
}

void PairWithACall(int) {
    HANDLE h = OpenDevice();
    DWORD request[3] = {KxWireRemoteUnknown, 1, 0x77}, reply[1], returned;
    DeviceIoControl(h, IOCTL_PROXY_CALL, request, sizeof request, reply, sizeof reply, &returned,
                    nullptr);
    CloseHandle(h);
}

// Batches of final Releases of proxies built beforehand, against batches of bare pairs, the
// order alternating; ns per operation.
PairResult FinalReleaseAgainstBarePair() {
    std::vector<double> releases, pairs, ratios;
    IUnknown* built[kBatch];
    DWORD nextId = 0x300000;
    for (int round = 0; round < kRounds; ++round) {
        double releaseNs = 0, pairNs = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                for (IUnknown*& p : built) {
                    void* out = nullptr;
                    kx::CreateProxyForObject(INVALID_HANDLE_VALUE, nextId++, IID_IDrvDevice, &out);
                    p = static_cast<IUnknown*>(out);
                }
                const double start = NowNs();
                for (IUnknown* p : built) p->Release();
                releaseNs = (NowNs() - start) / kBatch;
            } else {
                const double start = NowNs();
                for (int i = 0; i < kBatch; ++i) BarePair(0);
                pairNs = (NowNs() - start) / kBatch;
            }
        }
        if (round == 0) continue;  // warm-up
        releases.push_back(releaseNs);
        pairs.push_back(pairNs);
        ratios.push_back(releaseNs / pairNs);
    }
    return PairResult{Median(releases), Median(pairs), Median(ratios)};
}

// A thread that has made a call and waits, as a process's event worker does: a close can then
// not give its object back without a barrier, unless it meets other closes.
class MarkedNeighbour {
  public:
    MarkedNeighbour()
        : thread_([this] {
              PairWithACall(0);
              std::unique_lock<std::mutex> hold(lock_);
              ended_.wait(hold, [this] { return end_; });
          }) {}
    ~MarkedNeighbour() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            end_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

  private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool end_ = false;
    std::thread thread_;
};

}  // namespace

void RunHandleBench() {
    BenchDevice device;
    PrintScalingHeader("handles: CreateFileA + CloseHandle, 1 thread against 8", kThreads);
    PrintScaling("bare pair", CompareThreads(&BarePair, kThreads, kPairs));
    PrintScaling("pair with one DeviceIoControl", CompareThreads(&PairWithACall, kThreads, kPairs));

    PrintHeader("handles: final Release against a bare pair, one thread", "Release", "bare pair");
    PrintPair("final Release of a proxy (remote Release, close)", FinalReleaseAgainstBarePair());
    MarkedNeighbour neighbour;
    PrintPair("the same beside a thread that made a call", FinalReleaseAgainstBarePair());
}

}  // namespace kxbench
