// The event worker against its floor: events per second and worker CPU per event through the
// callback manager's worker, against walking the same blocks and calling the callback
// directly, with one registration and with a thousand more that get no events; and the latency
// from an event queued at the device to its callback.
#include <kestrix/kestrix.h>
#include <kestrix/protocol.h>
#include <stdio.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "bench_device.h"
#include "bench_harness.h"
#include "event_source.h"
#include "bench_sections.h"
#include "callback/event_block.h"
#include "callback/get_callback_manager.h"
#include "interfaces/sink_proxy.h"

namespace kxbench {
namespace {

// Blocks of a few records, and blocks as full as the worker's 24 KiB buffer takes, all for one
// sink; then blocks of a few records for two sinks in turn, and for one sink while a thousand
// other registrations fill the table the worker passes over.
constexpr struct {
    DWORD records;
    bool twoSinks;
    DWORD others;
} kShapes[] = {{64, false, 0}, {1500, false, 0}, {64, true, 0}, {64, false, 1000}};
constexpr DWORD kPayloadBytes = 8;  // L = 4: a 16-byte record whose payload holds a time stamp

// Blocks of records for one cookie, each payload the time it was queued; with a second cookie,
// every other record is for that one.
std::vector<BYTE> StampedBlock(DWORD cookie, DWORD records, double stamp, DWORD second = 0) {
    static_assert(sizeof stamp == kPayloadBytes, "the payload is the time stamp");
    std::vector<BYTE> block = MakeBlock(cookie, records, &stamp, kPayloadBytes);
    for (DWORD i = 1; second && i < records; i += 2) {
        WriteU32(&block[i * (8 + kPayloadBytes) + 4], second);
    }
    return block;
}

// A client's sink, as a control panel would register one; written only by the thread that
// calls it.
class CountingSink final : public StaticSink {
  public:
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD value0, DWORD value1, DWORD) override {
        if (timing) {
            double stamp;
            const DWORD words[2] = {value0, value1};
            memcpy(&stamp, words, sizeof stamp);
            if (stamp == 0) return S_OK;  // a flood's block fetched before the flood ended
            std::lock_guard<std::mutex> hold(lock);
            ages.push_back(NowNs() - stamp);
            arrived.notify_all();
            return S_OK;
        }
        const DWORD n = events + 1;
        if (n == 1) cpuAtFirst = ThreadCpuNs();
        if (n == target) {
            cpuAtTarget = ThreadCpuNs();
            wallAtTarget = NowNs();
        }
        __atomic_store_n(&events, n, __ATOMIC_RELEASE);
        return S_OK;
    }

    DWORD events = 0;
    DWORD target = 0;
    double cpuAtFirst = 0, cpuAtTarget = 0, wallAtTarget = 0;
    bool timing = false;  // latency: each event's age is recorded and announced
    std::vector<double> ages;
    std::mutex lock;
    std::condition_variable arrived;
} sink;

struct Run {
    double cpuPerEvent, eventsPerSecond;
};

Run ThroughWorker(EventSource& source, const std::vector<BYTE>& block, DWORD records,
                  DWORD events) {
    sink.events = 0;
    sink.target = events;
    const double start = NowNs();
    source.Flood(&block, records);
    while (__atomic_load_n(&sink.events, __ATOMIC_ACQUIRE) < events) Sleep(1);
    source.Flood(nullptr, 0);
    return Run{(sink.cpuAtTarget - sink.cpuAtFirst) / (events - 1),
               events / ((sink.wallAtTarget - start) / 1e9)};
}

// The same sink dispatch the worker's registration calls, called directly.
Run Floor(const std::vector<BYTE>& block, DWORD records, DWORD events) {
    CallbackEntry entry = {};
    entry.user0 = DWORD(reinterpret_cast<UINT_PTR>(static_cast<IDrvEventSink*>(&sink)));
    entry.callback = &kx::DispatchSinkEvent;
    sink.events = 0;
    sink.target = events;
    const double cpu = ThreadCpuNs(), start = NowNs();
    const DWORD size = DWORD(block.size());
    for (DWORD done = 0; done < events; done += records) {
        kx::WalkEventRecords(block.data(), size, records, [&](DWORD, const BYTE* payload) {
            entry.callback(KX_CALLBACK_EVENT, &entry, const_cast<BYTE*>(payload));
        });
    }
    return Run{(ThreadCpuNs() - cpu) / events, events / ((NowNs() - start) / 1e9)};
}

}  // namespace

void RunWorkerBench() {
    ManagerBench bench(&sink);
    if (!bench.manager) {
        printf("worker bench: cannot register\n");
        return;
    }
    ICallbackManager* manager = bench.manager;
    EventSource& source = bench.source;
    const DWORD cookie = bench.cookie;
    DWORD second = 0;
    kx::RegisterSinkWith(manager, 0x77, IID_IDrvBMixerLine, &sink, 0, 0, &second);
    PrintHeader("event worker to a client sink, CPU per event", "worker", "floor");
    std::vector<DWORD> others;
    for (const auto& shape : kShapes) {
        while (others.size() < shape.others) {
            DWORD other = 0;
            kx::RegisterSinkWith(manager, 0x77, IID_IDrvBMixerLine, &sink, 0, 0, &other);
            others.push_back(other);
        }
        const DWORD records = shape.records;
        const std::vector<BYTE> block =
            StampedBlock(cookie, records, 0, shape.twoSinks ? second : 0);
        constexpr DWORD kEvents = 256000;
        ThroughWorker(source, block, records, kEvents);  // warm up
        std::vector<double> workerCpu, floorCpu, ratio, workerRate, floorRate;
        for (int round = 0; round < 9; ++round) {
            Run w = ThroughWorker(source, block, records, kEvents);
            Run f = Floor(block, records, kEvents);
            workerCpu.push_back(w.cpuPerEvent);
            floorCpu.push_back(f.cpuPerEvent);
            ratio.push_back(w.cpuPerEvent / f.cpuPerEvent);
            workerRate.push_back(w.eventsPerSecond);
            floorRate.push_back(f.eventsPerSecond);
        }
        char what[64];
        int at = snprintf(what, sizeof what, "blocks of %u records", unsigned(records));
        if (shape.twoSinks) snprintf(what + at, sizeof what - at, ", two sinks in turn");
        if (shape.others) {
            snprintf(what + at, sizeof what - at, ", %u idle sinks", unsigned(shape.others));
        }
        PrintPair(what, PairResult{Median(workerCpu), Median(floorCpu), Median(ratio)});
        printf("%-44s %9.2f M/s %9.2f M/s\n", "  events per second", Median(workerRate) / 1e6,
               Median(floorRate) / 1e6);
    }

    for (DWORD other : others) manager->Unregister(other);
    manager->Unregister(second);
    source.RunReclaimPass(cookie);

    sink.timing = true;
    for (int i = 0; i < 2000; ++i) {
        std::unique_lock<std::mutex> hold(sink.lock);
        const size_t before = sink.ages.size();
        source.Queue(StampedBlock(cookie, 1, NowNs()));
        sink.arrived.wait(hold, [&] { return sink.ages.size() > before; });
    }
    sink.timing = false;
    printf("%-44s median %.1f us, 99th percentile %.1f us\n",
           "one event queued at the device to callback", Median(sink.ages) / 1e3,
           Percentile(sink.ages, 0.99) / 1e3);
}

}  // namespace kxbench
