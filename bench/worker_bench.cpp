// The event worker against its floor: events per second and worker CPU per event through the
// callback manager's worker, against walking the same blocks and calling the callback
// directly; and the latency from an event queued at the device to its callback.
#include <kestrix/kestrix.h>
#include <kestrix/protocol.h>
#include <stdio.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "bench_device.h"
#include "bench_harness.h"
#include "bench_sections.h"
#include "callback/event_block.h"
#include "callback/get_callback_manager.h"
#include "interfaces/sink_proxy.h"

namespace kxbench {
namespace {

enum : DWORD { kRegister = 0, kFetch = 3, kStop = 4, kStart = 5 };
// Blocks of a few records, and blocks as full as the worker's 24 KiB buffer takes.
constexpr DWORD kRecordsPerBlock[] = {64, 1500};
constexpr DWORD kPayloadBytes = 8;  // L = 4: a 16-byte record whose payload holds a time stamp

void Store(BYTE* at, DWORD value) {
    memcpy(at, &value, 4);
}

// Blocks of records for one cookie, each payload the time it was queued, then the trailer.
std::vector<BYTE> MakeBlock(DWORD cookie, DWORD records, double stamp) {
    std::vector<BYTE> block(records * (8 + kPayloadBytes) + 12);
    BYTE* at = block.data();
    for (DWORD i = 0; i < records; ++i, at += 8 + kPayloadBytes) {
        Store(at, kPayloadBytes - 4);
        Store(at + 4, cookie);
        memcpy(at + 8, &stamp, sizeof stamp);
    }
    Store(at, kBenchManagerId);
    Store(at + 4, KX_EVENT_SIGNATURE);
    Store(at + 8, 0);
    return block;
}

// The driver's side of the manager: fetches are held until events are flooding, one event is
// queued, or the manager has stopped.
class EventSource : public WireHandler {
  public:
    BOOL Answer(const BYTE* in, DWORD, BYTE* out, DWORD outLength, DWORD* returned) override {
        DWORD method;
        memcpy(&method, in + 4, 4);
        if (method == kFetch) return Fetch(out, outLength, returned);
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (method == kStop) stopped_ = true;
            if (method == kStart) stopped_ = false;
        }
        changed_.notify_all();
        memset(out, 0, outLength);
        if (method == kRegister && outLength >= 8) Store(out + 4, 1);  // a registration id
        *returned = outLength;
        return TRUE;
    }

    void Flood(const std::vector<BYTE>* block, DWORD records) {
        std::lock_guard<std::mutex> hold(lock_);
        flood_ = block;
        floodRecords_ = records;
        changed_.notify_all();
    }
    void Queue(std::vector<BYTE> block) {
        std::lock_guard<std::mutex> hold(lock_);
        queued_ = std::move(block);
        changed_.notify_all();
    }

  private:
    BOOL Fetch(BYTE* out, DWORD outLength, DWORD* returned) {
        std::vector<BYTE> one;
        const std::vector<BYTE>* block;
        DWORD records;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopped_ || flood_ || !queued_.empty(); });
            if (stopped_) {
                SetLastError(ERROR_OPERATION_ABORTED);
                return FALSE;
            }
            if (flood_) {
                block = flood_;
                records = floodRecords_;
            } else {
                one.swap(queued_);
                block = &one;
                records = 1;
            }
        }
        const DWORD size = DWORD(block->size());
        if (outLength < 12 + size) return FALSE;
        Store(out, 0);
        Store(out + 4, records);
        Store(out + 8, size);
        memcpy(out + 12, block->data(), size);
        *returned = 12 + size;
        return TRUE;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool stopped_ = false;
    const std::vector<BYTE>* flood_ = nullptr;
    DWORD floodRecords_ = 0;
    std::vector<BYTE> queued_;
};

// A client's sink, as a control panel would register one; written only by the thread that
// calls it.
class CountingSink final : public IDrvEventSink {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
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
    BenchDevice device;
    EventSource source;
    device.SetHandler(KxWireCallbackManager, &source);
    ICallbackManager* manager = nullptr;
    DWORD cookie = 0;
    if (FAILED(kx::GetCallbackManager(&manager)) ||
        FAILED(kx::RegisterSinkWith(manager, 0x77, IID_IDrvBMixerLine, &sink, 0, 0, &cookie))) {
        printf("worker bench: cannot register\n");
        return;
    }
    PrintHeader("event worker to a client sink, CPU per event", "worker", "floor");
    for (DWORD records : kRecordsPerBlock) {
        const std::vector<BYTE> block = MakeBlock(cookie, records, 0);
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
        snprintf(what, sizeof what, "blocks of %u records", unsigned(records));
        PrintPair(what, PairResult{Median(workerCpu), Median(floorCpu), Median(ratio)});
        printf("%-44s %9.2f M/s %9.2f M/s\n", "  events per second", Median(workerRate) / 1e6,
               Median(floorRate) / 1e6);
    }

    sink.timing = true;
    for (int i = 0; i < 2000; ++i) {
        std::unique_lock<std::mutex> hold(sink.lock);
        const size_t before = sink.ages.size();
        source.Queue(MakeBlock(cookie, 1, NowNs()));
        sink.arrived.wait(hold, [&] { return sink.ages.size() > before; });
    }
    sink.timing = false;
    printf("%-44s median %.1f us, 99th percentile %.1f us\n",
           "one event queued at the device to callback", Median(sink.ages) / 1e3,
           Percentile(sink.ages, 0.99) / 1e3);

    manager->Unregister(cookie);
    manager->Release();
}

}  // namespace kxbench
