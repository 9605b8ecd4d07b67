// A client's whole session through the real COM runtime: one method of every interface, a sink
// that hears of a change on the callback manager's worker thread, every release, and then the
// module unloaded by CoFreeUnusedLibraries with the driver's counts back where they began.
#include <stdio.h>
#include <string.h>

#include "adapter_objects.h"
#include "client_commands.h"
#include "driver_snapshot.h"

namespace kxwine {
namespace {

const DWORD kSinkValue = 0x5151;
const DWORD kSinkContext = 0xC0FFEE01;
const DWORD kEventWait = 10000;  // ms; only a lost event waits it out

class RecordingSink final : public kestrix::EventSinkBase {
  public:
    // Manual reset, so an event that arrives before Wait is called is still seen.
    RecordingSink() : arrived_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~RecordingSink() { CloseHandle(arrived_); }
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD value0, DWORD value1, DWORD context) override {
        // The increment returns the new count, so just one call gets 1 even if two arrive
        // together.
        if (InterlockedIncrement(&events_) == 1) {
            value0_ = value0;
            value1_ = value1;
            context_ = context;
            thread_ = GetCurrentThreadId();
            SetEvent(arrived_);
        }
        return S_OK;
    }
    bool Wait() { return WaitForSingleObject(arrived_, kEventWait) == WAIT_OBJECT_0; }

    HANDLE arrived_;
    LONG events_ = 0;
    DWORD value0_ = 0, value1_ = 0, context_ = 0, thread_ = 0;
};

// Records failures and lets the session go on, so one run reports as many as it can. Hr also
// counts the call; True does not.
class Checks {
  public:
    void Hr(const char* what, HRESULT hr) {
        ++calls_;
        // FAILED looks at the sign only, so S_FALSE passes.
        if (FAILED(hr)) Fail(what, "0x%08lX", static_cast<unsigned long>(hr));
    }
    void True(const char* what, bool ok) {
        if (!ok) Fail(what, "%s", "no");
    }
    // The format goes straight to printf, so the arguments have to match its conversions in number
    // and type.
    template <typename... A>
    void Fail(const char* what, const char* format, A... args) {
        printf("FAIL %s: ", what);
        printf(format, args...);
        printf("\n");
        ++failures_;
    }
    int calls() const { return calls_; }
    int failures() const { return failures_; }

  private:
    int calls_ = 0;
    int failures_ = 0;
};

// T must be the interface that iid names, because the pointer is written through a void** cast
// that nothing checks. The result is null when the slot failed, and the failure is already
// recorded.
template <typename T>
T* DeviceObject(Checks& c, IDrvDevice* device, const IID& iid, const char* what) {
    T* object = nullptr;
    c.Hr(what, device->Slot3(iid, reinterpret_cast<void**>(&object)));
    return object;
}

// One method of each interface the line path does not already call.
void CallEveryInterface(Checks& c, LinePath& p) {
    IUnknown* unknown = nullptr;
    c.Hr("IDrvDevice QueryInterface(IUnknown)",
         p.device->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    auto* features =
        DeviceObject<IDrvFeatureSet>(c, p.device, IID_IDrvFeatureSet, "IDrvDevice Slot3");
    auto* profile = DeviceObject<IDrvProfile>(c, p.device, IID_IDrvProfile, "IDrvDevice Slot3");
    auto* remote = DeviceObject<IDrvRemote>(c, p.device, IID_IDrvRemote, "IDrvDevice Slot3");
    auto* corvel = DeviceObject<IDrvCorvel>(c, p.device, IID_IDrvCorvel, "IDrvDevice Slot3");
    auto* units = DeviceObject<IDrvUnitMgr>(c, p.device, IID_IDrvUnitMgr, "IDrvDevice Slot3");
    auto* channels =
        DeviceObject<IDrvChannelMgr>(c, p.device, IID_IDrvChannelMgr, "IDrvDevice Slot3");
    // The calls below use these pointers without testing them, so one failed Slot3 has to end the
    // function here.
    if (c.failures()) return;

    DWORD r4[4] = {2, 0, 0, 0}, length = 0;
    static BYTE block[512];
    c.Hr("IDrvFeatureSet Slot3", features->Slot3(r4, &length, block));
    KxRecord13 info = {};
    c.Hr("IDrvBMixer Slot3", p.mixer->Slot3(&info));
    KxRecord29 lineInfo = {};
    c.Hr("IDrvBMixerLine Slot3", p.line->Slot3(&lineInfo));
    DWORD header[25] = {};
    c.Hr("IDrvProfile Slot3", profile->Slot3(header));
    DWORD word = 0;
    c.Hr("IDrvRemote Slot3", remote->Slot3(&word));
    BYTE both[4] = {};
    c.Hr("IDrvCorvel Slot3", corvel->Slot3(0, 0, nullptr, sizeof both, both));
    DWORD attach = 0;
    IDrvUnit* unit = nullptr;
    c.Hr("IDrvUnitMgr Slot5", units->Slot5(0, &attach, &unit));
    DWORD parameter = 0;
    if (unit) c.Hr("IDrvUnit Slot7", unit->Slot7(0, &parameter));
    KxChannelRecord name = {};
    // Copies the 8 letters without their terminator; the zeroed record supplies the zero bytes
    // after them.
    memcpy(name.data, "Main Out", 8);
    IDrvChannel* channel = nullptr;
    c.Hr("IDrvChannelMgr Slot3", channels->Slot3(&name, &channel));
    KxChannelTriple format = {};
    if (channel) c.Hr("IDrvChannel Slot3", channel->Slot3(&format));
    // A success hr with a null pointer would pass the Hr checks and skip the unit's or the
    // channel's call, so the pointers are checked themselves.
    c.True("a unit and a channel", unit && channel);

    // Each proxy was obtained once, so its one Release must answer 0. That includes unknown,
    // although p.device is still held: the check expects the IUnknown pointer to have a count of
    // its own.
    IUnknown* held[] = {channel, unit, channels, units, corvel, remote, profile, features, unknown};
    for (IUnknown* object : held) {
        if (object && object->Release() != 0) c.Fail("Release", "a proxy is still held");
    }
}

// The sink is a local that the server takes no reference to, so the registration has to end before
// this function returns. That is why UnregisterSink is called whether or not the event came.
void HearOneEvent(Checks& c, IDrvBMixerLine* line) {
    RecordingSink sink;
    DWORD cookie = 0;
    c.Hr("IDrvBMixerLine RegisterSink",
         line->RegisterSink(&sink, kSinkValue, kSinkContext, &cookie));
    c.Hr("IDrvBMixerLine Slot5", ChangeLine(line));
    if (!sink.Wait()) {
        c.Fail("sink", "%s", "no event reached it");
    } else {
        c.True("the event came on the worker thread", sink.thread_ != GetCurrentThreadId());
        c.True("the event is the line's control change", sink.value0_ == 1 && sink.value1_ == 3);
        c.True("the event carries the sink's context", sink.context_ == kSinkContext);
        printf("sink: event {%lu, %lu} on the worker thread\n", sink.value0_, sink.value1_);
    }
    c.Hr("IDrvBMixerLine UnregisterSink", line->UnregisterSink(cookie));
}

// With the Apartment model the module goes at once once it can; its worker may still be
// leaving (it holds the module until it has), so this waits for that, bounded.
bool UnloadModule() {
    // At most 100 rounds of 50 ms, about 5 seconds. GetModuleHandleA adds no reference, so asking
    // does not itself keep the module loaded.
    for (int attempt = 0; attempt < 100; ++attempt) {
        CoFreeUnusedLibraries();
        if (!GetModuleHandleA("kestrix.dll")) return true;
        Sleep(50);
    }
    return false;
}

}  // namespace

// Answers 0 when every check held, 1 when one failed or the driver gave no snapshot, and 2 when
// COM could not be initialized.
int RunSession() {
    Checks c;
    DriverSnapshot before, after;
    // Taken before COM starts, so the baseline holds nothing of this session.
    if (!ReadDriverSnapshot(&before)) {
        printf("FAIL the driver does not answer its diagnostics request\n");
        return 1;
    }
    PrintDriverSnapshot(before);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    {
        // The inner scope matters: path must release its four interfaces before UnloadModule runs,
        // since live objects would keep the module from unloading.
        LinePath path;
        c.Hr("CoCreateInstance and the way to a mixer line", path.hr);
        if (SUCCEEDED(path.hr)) {
            CallEveryInterface(c, path);
            HearOneEvent(c, path.line);
        }
    }
    printf("calls: %d, failed checks: %d\n", c.calls(), c.failures());
    // Has to come before CoUninitialize, which unloads the apartment's libraries itself and would
    // leave this check nothing to prove.
    c.True("CoFreeUnusedLibraries unloads kestrix.dll", UnloadModule());
    CoUninitialize();
    if (!ReadDriverSnapshot(&after)) {
        printf("FAIL the driver does not answer after the session\n");
        return 1;
    }
    PrintDriverSnapshot(after);
    if (CompareLiveIds(before, after) != 0) c.Fail("driver reference counts", "%s", "changed");
    // Compared with the start rather than with zero, so registrations that were there before the
    // session do not fail it.
    c.True("no registration left", after.counters[DriverSnapshot::kRegistrations] ==
                                       before.counters[DriverSnapshot::kRegistrations]);
    c.True("no fetch left held",
           after.counters[DriverSnapshot::kHeld] == before.counters[DriverSnapshot::kHeld]);
    if (c.failures()) return 1;
    printf(
        "session: every interface answered, the module unloaded, the driver's counts are back\n");
    return 0;
}

int PrintDriver() {
    DriverSnapshot s;
    // Both paths have to answer. Each read replaces the snapshot, so what is printed afterwards
    // came over the last path.
    for (const char* path : kDriverPaths) {
        if (!ReadDriverSnapshot(&s, path)) {
            printf("no answer on %s\n", path);
            return 1;
        }
    }
    PrintDriverSnapshot(s);
    for (const LiveId& x : s.ids) {
        printf("id %08lX type %lu wire %lu refs %lu node %lu\n", x.id, x.interfaceType, x.wireIface,
               x.refCount, x.node);
    }
    return 0;
}

}  // namespace kxwine
