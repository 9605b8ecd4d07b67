// One run of the sweep: a fresh substitute driver behind the faulty device, the module loaded
// as a client loads it, and the objects a client holds, taken stage by stage. What the process
// holds before the run is what it must hold again after it.
#pragma once

#include <stdint.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "faulty_device.h"
#include "recording_sink.h"

namespace kxsweep {

// Long enough for anything that is not lost, under a sanitizer on a loaded machine.
constexpr std::chrono::milliseconds kSettleDeadline{5000};

// How far a client has come; each stage holds what the ones before it hold.
enum class Stage { Nothing, Loaded, Factory, Root, Device, Mixer, Line, Registered };

// What the process and the driver hold at one moment.
struct Holdings {
    kxe2e::RefCounts refs;
    uint32_t registrations;
    SIZE_T globalBlocks;
    std::set<std::string> threads;        // by id
    size_t failedExchanges;               // the device's tally so far; later ones are accounted for
    kxdriver::ReclaimedCounts reclaimed;  // what the driver took back at cleanups so far
};

class ClientSession {
  public:
    static constexpr size_t kSinks = 4;

    ClientSession();
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    bool ready() const { return driver_ && device_.attached(); }
    kxdriver::Driver& driver() { return *driver_; }

    // Unfaulted client steps up to `stage`; a test failure and false when one does not work.
    bool Reach(Stage stage);
    // Registers the next unused sink on the line and waits for the worker's fetch.
    HRESULT RegisterNextSink();
    // A change of the line that every registered sink must hear.
    bool ChangeIsHeard();
    bool WorkerEnded();
    // Whether one of the worker's fetches failed, its exchange or the allocation of its
    // records: like the failed fetch that stops it, that ends the worker.
    bool FetchFailed() const;

    // The faulted steps. A yield's slot is preset to a sentinel; a failure must leave it null
    // (or, where the entry point refuses before its out pointer is used, untouched).
    HRESULT TakeFactory();
    HRESULT TakeRoot();
    HRESULT TakeDevice();
    HRESULT TakeMixer(bool byQuery);
    HRESULT TakeLine();
    HRESULT TakeDeviceUnknown();
    HRESULT UnregisterLastSink();
    HRESULT ReleaseLine();
    HRESULT ReleaseDevice();
    // Unloads with whatever the client still holds leaked.
    HRESULT UnloadLeaking();

    Holdings Snapshot() const;
    // The driver holds the references it held in `before`, apart from releases the device
    // failed since then (they never reached it), and `registrations` registrations.
    void ExpectDriverAsIn(const Holdings& before, uint32_t registrations) const;
    // Once the client has gone: the driver holds what it held in `before`, having taken back at
    // the client's cleanup exactly the releases the device failed and the registrations beyond
    // those of `before` among `registrations`; and no block, handle or thread left behind.
    void ExpectNothingLeftFrom(const Holdings& before, uint32_t registrations) const;
    // Unregistrations the device failed since `before`: the driver keeps those registrations.
    uint32_t LostUnregistrationsSince(const Holdings& before) const;
    // What the device failed since `before`, for the failure messages.
    std::string FailedSince(const Holdings& before) const;

    // Unregisters and releases what the client holds, then unloads the module.
    void Teardown();

    IUnknown* deviceUnknown() const { return deviceUnknown_; }
    IDrvDevice* device() const { return deviceObject_; }
    void AddLineReferences(int n);
    // A class factory is the client's to release: the unload sweep knows only proxies.
    void ReleaseFactory();

  private:
    bool Fetching() const;
    template <class T, class Call>
    HRESULT Yield(T** slot, bool mayLeaveUntouched, Call call);

    std::unique_ptr<kxdriver::Driver> driver_;
    FaultyDevice device_;
    std::unique_ptr<kxe2e::LoadedModule> module_;
    IClassFactory* factory_ = nullptr;
    IDrvAdapterMgr* root_ = nullptr;
    IDrvDevice* deviceObject_ = nullptr;
    IUnknown* deviceUnknown_ = nullptr;
    IDrvBMixer* mixer_ = nullptr;
    IDrvBMixerLine* line_ = nullptr;
    kxe2e::RecordingSink sinks_[kSinks];
    struct Registration {
        DWORD cookie;
        size_t sink;  // which of sinks_ it was made for
    };
    std::vector<Registration> registrations_;
    std::vector<DWORD> refusedCookies_;  // written by a failed RegisterSink: given back unchecked
    int extraLineReferences_ = 0;
};

}  // namespace kxsweep
