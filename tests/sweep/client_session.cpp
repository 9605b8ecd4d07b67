/*
 * Takes one client through the module stage by stage and compares what the driver and the process
 * hold with a record made earlier. The Take methods run their calls through Yield, which judges
 * the out pointer and fills a member; Reach reads those members to see which stages are still to
 * be taken. Snapshot makes the record, and the Expect methods compare against it, allowing for
 * exchanges the device failed in between. ExpectNothingLeftFrom belongs after Teardown or
 * UnloadLeaking, since it accepts no open device handle and no held fetch.
 */
#include "client_session.h"

#include <dirent.h>
#include <kestrix/protocol.h>

#include <set>
#include <sstream>
#include <thread>

#include "fault_plan.h"

namespace kxsweep {
namespace {

// The driver starts under this path and the device is handed the same one, so both must use this
// constant.
constexpr char kBackingPath[] = "\\\\.\\KestrixSweep\\Driver";
constexpr DWORD kLineIndex = 1;
constexpr DWORD kControlIndex = 3;
constexpr DWORD kRemoteRelease = 2;
// A fetch's request and reply records, 20 and 12 bytes around the worker's 24576-byte block.
constexpr size_t kFetchRequestBytes = 20 + 0x6000;
// 24596 and 24588 bytes. FetchFailed knows a failed fetch allocation by these exact sizes, so they
// must follow any change to the records or the block.
constexpr size_t kFetchReplyBytes = 12 + 0x6000;

std::set<std::string> ThreadsOfThisProcess() {
    std::set<std::string> threads;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* task = readdir(tasks)) {
            if (task->d_name[0] != '.') threads.insert(task->d_name);
        }
        closedir(tasks);
    }
    return threads;
}

// The threads of `now` that `before` did not have. A thread may end meanwhile (one just joined
// stays listed a moment), so the count alone would not tell.
std::string NewThreads(const std::set<std::string>& before, const std::set<std::string>& now) {
    // With 10 and 11 before and 10 and 12 now, the count is 2 both times, yet the result is "12".
    std::string added;
    for (const std::string& t : now) {
        if (!before.count(t)) added += (added.empty() ? "" : " ") + t;
    }
    return added;
}

// Polls for a state another thread reaches; false at the deadline.
template <class Done>
bool Eventually(Done done) {
    // The state is tested before the clock, so one already reached returns without sleeping, and
    // one reached during the last sleep still counts.
    const auto until = std::chrono::steady_clock::now() + kSettleDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The client's reference must be the last one, so Release has to answer 0. Null means never taken
// or already released, and the pointer is cleared even when the count is wrong, so a second call
// does nothing.
template <class T>
void ReleaseOnce(T*& object, const char* name) {
    if (!object) return;
    EXPECT_EQ(0u, object->Release()) << name << " is still referenced";
    object = nullptr;
}

}  // namespace

// driver_ is declared before device_, so it starts first and is destroyed after it.
ClientSession::ClientSession()
    : driver_(kxdriver::Driver::Start(kBackingPath)),
      device_(kxdriver::kDriverPath, kBackingPath) {}

// A run that stopped early still gives everything back before its sinks and driver go.
ClientSession::~ClientSession() {
    Teardown();
}

// The slot must be empty on entry, because a success overwrites it without a release. A failure
// leaves it alone, so Reach still sees that stage as not taken. Without mayLeaveUntouched a failed
// call has to write null itself: the sentinel left in place is then a test failure too.
template <class T, class Call>
HRESULT ClientSession::Yield(T** slot, bool mayLeaveUntouched, Call call) {
    void* out = kxe2e::kSentinelPointer;
    HRESULT hr = call(&out);
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(S_OK, hr);
        EXPECT_NE(nullptr, out);
        // A failed expectation does not end the run, so a sentinel left by a successful call is
        // stored as null below; otherwise Teardown would call Release through it.
        EXPECT_NE(kxe2e::kSentinelPointer, out);
        *slot = out == kxe2e::kSentinelPointer ? nullptr : static_cast<T*>(out);
    } else if (!(mayLeaveUntouched && out == kxe2e::kSentinelPointer)) {
        EXPECT_EQ(nullptr, out) << "a failed call hands out an object, hr " << std::hex << hr;
    }
    return hr;
}

HRESULT ClientSession::TakeFactory() {
    return Yield(&factory_, true, [this](void** out) {
        return module_->GetClassObject(CLSID_Kestrix, IID_IClassFactory, out);
    });
}

HRESULT ClientSession::TakeRoot() {
    return Yield(&root_, true, [this](void** out) {
        return factory_->CreateInstance(nullptr, IID_IDrvAdapterMgr, out);
    });
}

HRESULT ClientSession::TakeDevice() {
    return Yield(&deviceObject_, false, [this](void** out) {
        return root_->Slot3(0, reinterpret_cast<IDrvDevice**>(out));
    });
}

// Both routes ask the device for the same interface and fill the same slot, so the later stages do
// not depend on which one was used.
HRESULT ClientSession::TakeMixer(bool byQuery) {
    return Yield(&mixer_, false, [this, byQuery](void** out) {
        return byQuery ? deviceObject_->QueryInterface(IID_IDrvBMixer, out)
                       : deviceObject_->Slot3(IID_IDrvBMixer, out);
    });
}

HRESULT ClientSession::TakeLine() {
    return Yield(&line_, false, [this](void** out) {
        return mixer_->Slot4(kLineIndex, reinterpret_cast<IDrvBMixerLine**>(out));
    });
}

// This reference is counted apart from deviceObject_: Teardown expects its release to answer 0
// while the device is still held.
HRESULT ClientSession::TakeDeviceUnknown() {
    return Yield(&deviceUnknown_, false,
                 [this](void** out) { return deviceObject_->QueryInterface(IID_IUnknown, out); });
}

bool ClientSession::Reach(Stage stage) {
    struct Step {
        Stage stage;
        bool (*done)(const ClientSession&);
        HRESULT (*take)(ClientSession&);
    };
    // The rows must stay in the order of Stage, since each take uses the pointer an earlier row
    // filled and the loop stops at the first stage past the goal.
    static const Step kSteps[] = {
        {Stage::Loaded, [](const ClientSession& s) { return bool(s.module_); },
         [](ClientSession& s) {
             s.module_ = kxe2e::LoadedModule::Load();
             return s.module_ ? S_OK : E_FAIL;
         }},
        {Stage::Factory, [](const ClientSession& s) { return s.factory_ != nullptr; },
         [](ClientSession& s) { return s.TakeFactory(); }},
        {Stage::Root, [](const ClientSession& s) { return s.root_ != nullptr; },
         [](ClientSession& s) { return s.TakeRoot(); }},
        {Stage::Device, [](const ClientSession& s) { return s.deviceObject_ != nullptr; },
         [](ClientSession& s) { return s.TakeDevice(); }},
        {Stage::Mixer, [](const ClientSession& s) { return s.mixer_ != nullptr; },
         [](ClientSession& s) { return s.TakeMixer(false); }},
        {Stage::Line, [](const ClientSession& s) { return s.line_ != nullptr; },
         [](ClientSession& s) { return s.TakeLine(); }},
        {Stage::Registered, [](const ClientSession& s) { return !s.registrations_.empty(); },
         [](ClientSession& s) { return s.RegisterNextSink(); }},
    };
    for (const Step& step : kSteps) {
        if (stage < step.stage) break;
        // Done is judged by what is held now, so a stage that failed or was released is taken
        // again. With the factory already held, Reach(Stage::Device) takes only the root and the
        // device.
        if (step.done(*this)) continue;
        HRESULT hr = step.take(*this);
        if (hr != S_OK) {
            ADD_FAILURE() << "an unfaulted client step failed, hr " << std::hex << hr;
            return false;
        }
    }
    return true;
}

HRESULT ClientSession::RegisterNextSink() {
    // A refused registration that wrote a cookie uses up its sink as well: two registered and one
    // such refusal make the next sink 3. At 4 none is left.
    const size_t sink = registrations_.size() + refusedCookies_.size();
    if (sink >= kSinks) return E_UNEXPECTED;
    // The sentinel tells a cookie written by a failed call from a variable the call never touched.
    DWORD cookie = kxe2e::kSentinel;
    HRESULT hr = line_->RegisterSink(&sinks_[sink], 0, DWORD(sink), &cookie);
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(S_OK, hr);
        EXPECT_NE(0u, cookie);
        // Recorded before the wait, so Teardown unregisters it even if no worker turns up.
        registrations_.push_back(Registration{cookie, sink});
        // A registration that succeeded has a worker to deliver it, unless its fetches failed
        // on and on, which stops the manager by design.
        EXPECT_TRUE(Eventually([this] { return FetchFailed() || Fetching(); }))
            << "RegisterSink succeeded with no worker fetching";
    } else if (cookie != kxe2e::kSentinel) {
        refusedCookies_.push_back(cookie);
    }
    return hr;
}

bool ClientSession::FetchFailed() const {
    // The device tallies exchanges only, so a fetch whose records could not be allocated is told
    // by the size that failed.
    const size_t bytes = FaultPlan::FailedBytes();
    return device_.FailedExchangesOf(KxWireCallbackManager, KxManagerFetch) != 0 ||
           bytes == kFetchRequestBytes || bytes == kFetchReplyBytes;
}

bool ClientSession::Fetching() const {
    return driver_->Counters().heldFetches > 0;
}

// The end is read from the driver no longer holding a fetch, not from the thread itself.
bool ClientSession::WorkerEnded() {
    return Eventually([this] { return driver_->Counters().heldFetches == 0; });
}

bool ClientSession::ChangeIsHeard() {
    // Counts are taken before the change, so earlier callbacks do not pass for it: a sink that has
    // heard 2 must reach 3.
    std::vector<size_t> heard;
    for (const Registration& r : registrations_) heard.push_back(sinks_[r.sink].Count());
    KxRecord12 control = {};
    control.values[0] = 0x2000 + DWORD(heard.size());
    HRESULT hr = line_->Slot5(kControlIndex, control);
    EXPECT_EQ(S_OK, hr);
    bool all = hr == S_OK;
    for (size_t i = 0; i < heard.size(); ++i) {
        const size_t sink = registrations_[i].sink;
        // The wait stands apart from the && below, so every sink is waited for and reported even
        // after one has missed the change.
        const bool arrived = sinks_[sink].WaitFor(heard[i] + 1, kSettleDeadline);
        EXPECT_TRUE(arrived) << "sink " << sink << " never heard the change";
        all = all && arrived;
    }
    return all;
}

// Needs a line and at least one registration.
HRESULT ClientSession::UnregisterLastSink() {
    const DWORD cookie = registrations_.back().cookie;
    registrations_.pop_back();  // a failed unregistration is not retried; its cost is accounted
    return line_->UnregisterSink(cookie);
}

// The result is S_OK whatever the count; a reference left over shows as a test failure instead.
HRESULT ClientSession::ReleaseLine() {
    ReleaseOnce(line_, "the line");
    return S_OK;
}

HRESULT ClientSession::ReleaseDevice() {
    ReleaseOnce(deviceObject_, "the device");
    return S_OK;
}

// Teardown drops these extras before ReleaseOnce expects the line's last reference, so each one
// must be counted here.
void ClientSession::AddLineReferences(int n) {
    for (int i = 0; i < n; ++i) line_->AddRef();
    extraLineReferences_ += n;
}

void ClientSession::ReleaseFactory() {
    ReleaseOnce(factory_, "the class factory");
}

// The pointers are forgotten without a release, before the module goes, so nothing calls into
// unloaded code later. With module_ reset, the destructor's Teardown does nothing.
HRESULT ClientSession::UnloadLeaking() {
    factory_ = nullptr;
    root_ = nullptr;
    deviceObject_ = nullptr;
    deviceUnknown_ = nullptr;
    mixer_ = nullptr;
    line_ = nullptr;
    extraLineReferences_ = 0;
    registrations_.clear();
    refusedCookies_.clear();
    module_->Unload();
    module_.reset();
    // Checked once, without polling: the worker must have ended by the time Unload returns.
    EXPECT_EQ(0u, driver_->Counters().heldFetches) << "the worker outlived the module";
    return S_OK;
}

void ClientSession::Teardown() {
    if (!module_) return;
    // Cookies can be given back only through a line, so if the run released its own, another is
    // taken first.
    if ((!registrations_.empty() || !refusedCookies_.empty()) && !line_) {
        if (!Reach(Stage::Line)) return;
    }
    for (const Registration& r : registrations_) EXPECT_EQ(S_OK, line_->UnregisterSink(r.cookie));
    for (DWORD cookie : refusedCookies_) line_->UnregisterSink(cookie);
    registrations_.clear();
    refusedCookies_.clear();
    for (; extraLineReferences_ > 0; --extraLineReferences_) line_->Release();
    ReleaseOnce(line_, "the line");
    ReleaseOnce(mixer_, "the mixer");
    ReleaseOnce(deviceUnknown_, "the device's IUnknown");
    ReleaseOnce(deviceObject_, "the device");
    ReleaseOnce(root_, "the root");
    ReleaseOnce(factory_, "the class factory");
    // Asked only after every release above, when nothing of the client's should keep the module in
    // use.
    EXPECT_EQ(S_OK, module_->CanUnloadNow()) << "the module is still in use";
    module_->Unload();
    module_.reset();
}

// The failed exchanges are kept as a length, which later serves as the index of the first failure
// after the snapshot.
Holdings ClientSession::Snapshot() const {
    return Holdings{
        kxe2e::DriverRefs(*driver_), driver_->Counters().registrations, KxGlobalBlocksInUse(),
        ThreadsOfThisProcess(),      device_.FailedExchanges().size(),  driver_->Reclaimed()};
}

namespace {

// The ids of the releases the device failed since `before`, once for each.
std::vector<uint32_t> FailedReleases(const std::vector<FailedExchange>& failed, size_t since) {
    std::vector<uint32_t> ids;
    // With 3 failures at the snapshot and 5 now, only entries 3 and 4 are examined. An object
    // whose release failed twice is listed twice.
    for (size_t i = since; i < failed.size(); ++i) {
        if (failed[i].wireIface == KxWireRemoteUnknown && failed[i].method == kRemoteRelease)
            ids.push_back(failed[i].objectId);
    }
    return ids;
}

}  // namespace

void ClientSession::ExpectDriverAsIn(const Holdings& before, uint32_t registrations) const {
    kxe2e::RefCounts expected = before.refs;
    // A release that never reached the driver leaves one reference more there: an object with 1
    // before and one failed release must now have 2.
    for (uint32_t id : FailedReleases(device_.FailedExchanges(), before.failedExchanges))
        ++expected[id];
    EXPECT_EQ(expected, kxe2e::DriverRefs(*driver_)) << "driver reference counts differ";
    EXPECT_EQ(registrations, driver_->Counters().registrations) << "driver registrations differ";
}

uint32_t ClientSession::LostUnregistrationsSince(const Holdings& before) const {
    const std::vector<FailedExchange> failed = device_.FailedExchanges();
    uint32_t lost = 0;
    for (size_t i = before.failedExchanges; i < failed.size(); ++i) {
        if (failed[i].wireIface == KxWireCallbackManager && failed[i].method == KxManagerUnregister)
            ++lost;
    }
    return lost;
}

std::string ClientSession::FailedSince(const Holdings& before) const {
    const std::vector<FailedExchange> failed = device_.FailedExchanges();
    std::ostringstream text;
    for (size_t i = before.failedExchanges; i < failed.size(); ++i) {
        // The object id is printed in hex, and std::dec restores decimal for the next entry's
        // numbers.
        text << "failed exchange: WireIface " << failed[i].wireIface << " method "
             << failed[i].method << " object 0x" << std::hex << failed[i].objectId << std::dec;
    }
    return text.str();
}

void ClientSession::ExpectNothingLeftFrom(const Holdings& before, uint32_t registrations) const {
    // Unlike ExpectDriverAsIn, this adds nothing for failed releases: the driver's cleanup must
    // have taken those references back, and they are looked for in the reclaimed counts.
    EXPECT_EQ(before.refs, kxe2e::DriverRefs(*driver_)) << "driver reference counts differ";
    EXPECT_EQ(before.registrations, driver_->Counters().registrations)
        << "driver registrations differ";
    const kxdriver::ReclaimedCounts now = driver_->Reclaimed();
    const size_t failedReleases =
        FailedReleases(device_.FailedExchanges(), before.failedExchanges).size();
    EXPECT_EQ(before.reclaimed.references + failedReleases, now.references)
        << "references the client left behind";
    // With 1 reclaimed and 1 registered before, and 3 registrations when the client left, the
    // driver must have reclaimed 1 + 3 - 1 = 3.
    EXPECT_EQ(before.reclaimed.registrations + registrations - before.registrations,
              now.registrations)
        << "registrations the client left behind";
    EXPECT_EQ(0u, driver_->Counters().heldFetches) << "a worker still fetches";
    EXPECT_EQ(0u, device_.OpenHandles()) << "device handles left open";
    EXPECT_EQ(before.globalBlocks, KxGlobalBlocksInUse()) << "GlobalAlloc blocks left";
    // Only the threads are polled for, because one just joined may still be listed for a moment.
    EXPECT_TRUE(Eventually([&] {
        return NewThreads(before.threads, ThreadsOfThisProcess()).empty();
    })) << "threads left: "
        << NewThreads(before.threads, ThreadsOfThisProcess());
}

}  // namespace kxsweep
