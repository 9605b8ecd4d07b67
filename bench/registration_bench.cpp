// Registrations at scale: the heap and GlobalAlloc blocks one registration costs at 10,000 live,
// against its record (the 48-byte entry and its 16-byte context block); Register and
// Unregister with 10,000 live registrations, against the same with 10 live. The sizes alternate
// pass by pass, each batch of registrations is unregistered and reclaimed before the next, so
// both sizes meet the same table and the same drift of the machine.
#include <kestrix/kestrix.h>
#include <kxdevice.h>
#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <vector>

#include "bench_harness.h"
#include "bench_sections.h"
#include "event_source.h"

namespace kxbench {
namespace {

constexpr DWORD kContextBytes = 16;  // what a sink proxy registers
constexpr double kRecordBytes = sizeof(CallbackEntry) + kContextBytes;
constexpr size_t kFew = 10, kMany = 10000;
constexpr int kBatch = 16;
constexpr int kRoundsPerPass = 100;
constexpr int kPasses = 6;

StaticSink sink;  // never handed an event here

// What the process holds: the C heap in use, GlobalAlloc blocks, resident memory.
struct Holdings {
    double heap, blocks, resident;
};

Holdings Now() {
    long residentPages = 0, ignored = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld %ld", &ignored, &residentPages) != 2) residentPages = 0;
        fclose(statm);
    }
    return Holdings{double(mallinfo2().uordblks), double(KxGlobalBlocksInUse()),
                    double(residentPages) * double(sysconf(_SC_PAGESIZE))};
}

class Registrations {
  public:
    explicit Registrations(ManagerBench& bench)
        : manager_(bench.manager), source_(bench.source), benchCookie_(bench.cookie) {
        live_.reserve(kMany);  // the bench's own list is not a registration's cost
    }
    ~Registrations() { Resize(0); }

    bool Add(std::vector<DWORD>* cookies) {
        DWORD cookie = 0;
        if (FAILED(kx::RegisterSinkWith(manager_, 0x77, IID_IDrvBMixerLine, &sink, 0, 0, &cookie)))
            return false;
        cookies->push_back(cookie);
        return true;
    }
    // Unregistered and reclaimed, so the table is as it would be with only the rest.
    void Remove(std::vector<DWORD>* cookies) {
        for (DWORD cookie : *cookies) manager_->Unregister(cookie);
        cookies->clear();
        source_.RunReclaimPass(benchCookie_);
    }
    bool Resize(size_t live) {
        if (live_.size() > live) {
            std::vector<DWORD> gone(live_.begin() + long(live), live_.end());
            live_.resize(live);
            Remove(&gone);
        }
        while (live_.size() < live) {
            if (!Add(&live_)) return false;
        }
        return true;
    }

    // One batch of Registers and the Unregisters of the same, nanoseconds per call.
    void Measure(std::vector<double>* add, std::vector<double>* remove) {
        std::vector<DWORD> batch;
        batch.reserve(kBatch);
        double t = NowNs();
        for (int i = 0; i < kBatch; ++i) Add(&batch);
        add->push_back((NowNs() - t) / kBatch);
        t = NowNs();
        for (DWORD cookie : batch) manager_->Unregister(cookie);
        remove->push_back((NowNs() - t) / kBatch);
        batch.clear();
        source_.RunReclaimPass(benchCookie_);
    }

  private:
    ICallbackManager* manager_;
    EventSource& source_;
    DWORD benchCookie_;  // the bench's own registration, whose events go nowhere
    std::vector<DWORD> live_;
};

void PrintCost(const char* what, double measured, double record, const char* unit) {
    printf("%-44s %9.1f %-2s %9.1f %-2s %6.2fx\n", what, measured, unit, record, unit,
           measured / record);
}

}  // namespace

void RunRegistrationBench() {
    ManagerBench bench(&sink);
    if (!bench.manager) {
        printf("registration bench: cannot register\n");
        return;
    }
    // Besides the bench's own registration, which started the worker: what the worker
    // holds is not the table's.
    Registrations registrations(bench);
    bench.source.AwaitHeldFetch();
    const Holdings before = Now();
    registrations.Resize(kMany - 1);
    const Holdings after = Now();
    const double added = double(kMany - 1);
    printf("\n== registrations: what one costs at %zu live, against its record\n", kMany);
    printf("%-44s %12s %12s %7s\n", "", "measured", "record", "ratio");
    PrintCost("heap per registration", (after.heap - before.heap) / added, kRecordBytes, "B");
    PrintCost("resident memory per registration", (after.resident - before.resident) / added,
              kRecordBytes, "B");
    PrintCost("GlobalAlloc blocks per registration", (after.blocks - before.blocks) / added, 1, "");

    std::vector<double> add[2], remove[2];
    constexpr size_t kSizes[] = {kFew, kMany};
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int step = 0; step < 2; ++step) {
            const int size = pass % 2 == 0 ? 1 - step : step;  // 10,000 first, then 10, ...
            registrations.Resize(kSizes[size] - 1);
            for (int round = 0; round < kRoundsPerPass; ++round) {
                registrations.Measure(&add[size], &remove[size]);
            }
        }
    }
    printf(
        "\n== registrations: ns per call with %zu live, against %zu live (median of %d "
        "batches of %d each, sizes alternating)\n",
        kMany, kFew, kPasses * kRoundsPerPass, kBatch);
    printf("%-44s %12s %12s %8s %10s\n", "", "10,000 live", "10 live", "ratio", "diff ns");
    PrintPair("Register",
              PairResult{Median(add[1]), Median(add[0]), Median(add[1]) / Median(add[0])});
    PrintPair("Unregister", PairResult{Median(remove[1]), Median(remove[0]),
                                       Median(remove[1]) / Median(remove[0])});
}

}  // namespace kxbench
