#include "watch.h"

#include <algorithm>

#include "hresult_names.h"
#include "output.h"

namespace kxctl {
namespace {

const size_t kRingLog2 = 16;  // 65,536 events of 24 bytes

void CheckHr(HRESULT hr, const std::string& what) {
    if (FAILED(hr)) throw Failure(what + ": " + HrText(hr));
}

std::vector<std::string> PathsOf(const std::vector<const TreeNode*>& nodes) {
    std::vector<std::string> paths;
    for (const TreeNode* node : nodes) paths.push_back(node->path);
    return paths;
}

}  // namespace

HRESULT Registrations::CancelAll() {
    HRESULT first = S_OK;
    for (auto& r : entries_) {
        HRESULT hr = UnregisterSinkOn(*r.first, r.second);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    entries_.clear();
    return first;
}

Watch::Watch(Session& session, const WatchOptions& options)
    : options_(options), tree_(session, false), driver_(session.driver()) {
    for (const TreeNode& node : tree_.nodes()) {
        if (HasSinks(node)) sources_.push_back(&node);
    }
    if (sources_.empty()) throw Failure("no object offers notification sinks");
    if (options_.printEvents) {
        ring_.reset(new EventRing(kRingLog2));
        lines_.reset(new EventLines(options_.json ? EventLines::kJson : EventLines::kText,
                                    PathsOf(sources_)));
        WriteOut(lines_->Header());
        writer_.reset(new EventWriter(*ring_, *lines_));
    }
    recorder_.reset(new EventRecorder(sources_.size(), ring_.get()));
    before_ = driver_.OwnCounters();
    for (size_t i = 0; i < sources_.size(); ++i) {
        DWORD cookie = 0;
        CheckHr(RegisterSinkOn(*sources_[i], recorder_.get(), DWORD(i), DWORD(i), &cookie),
                sources_[i]->path + " RegisterSink");
        registrations_.Add(*sources_[i], cookie);
    }
}

Watch::~Watch() {
    End();
}

bool Watch::Ending() const {
    return ReceivedInterrupt() || (writer_ && writer_->failed());
}

// N events to the sources: whole rounds reach every registration at once, the rest go one tick
// to each of the first sources. Batches stay well inside the driver's queue (65,536 events,
// beyond which it drops them), each waited for before the next.
bool Watch::Emit() {
    const uint32_t kBatchEvents = 16384;
    const uint32_t perRound = uint32_t(sources_.size());
    const auto stall = std::chrono::seconds(options_.timeout);
    auto ending = [this] { return Ending(); };
    uint32_t rounds = options_.count / perRound;
    const uint32_t rest = options_.count % perRound;
    uint64_t emitted = 0;
    while (rounds) {
        uint32_t ticks = std::max(1u, std::min(rounds, kBatchEvents / perRound));
        CheckHr(driver_.EmitActivity(ticks, 0), "emitting activity");
        rounds -= ticks;
        emitted += uint64_t(ticks) * perRound;
        if (!recorder_->WaitFor(emitted, Clock::now() + stall, ending)) return false;
    }
    for (uint32_t i = 0; i < rest; ++i) {
        if (!sources_[i]->objectId) throw Failure("the id of " + sources_[i]->path + " is unknown");
        CheckHr(driver_.EmitActivity(1, sources_[i]->objectId), "emitting activity");
    }
    return recorder_->WaitFor(options_.count, Clock::now() + stall, ending);
}

// Waits until every event the driver queued for this process since `queuedBefore` has arrived,
// for as long as events keep arriving.
bool Watch::Drain(uint32_t queuedBefore) {
    const auto stall = std::chrono::seconds(options_.timeout);
    Clock::time_point deadline = Clock::now() + stall;
    uint64_t seen = recorder_->received();
    auto ending = [this] { return Ending(); };
    while (!Ending()) {
        const uint64_t queued = driver_.OwnCounters().queued - queuedBefore;
        const auto poll = std::min(deadline, Clock::now() + std::chrono::milliseconds(20));
        if (recorder_->WaitFor(queued, poll, ending) &&
            driver_.OwnCounters().queued - queuedBefore == queued) {
            return true;
        }
        if (recorder_->received() != seen) {
            seen = recorder_->received();
            deadline = Clock::now() + stall;
        }
        if (Clock::now() >= deadline) return false;
    }
    return false;
}

std::string Watch::End() {
    std::string failure;
    if (activityStarted_) {
        activityStarted_ = false;
        HRESULT hr = driver_.StopActivity();
        if (FAILED(hr)) failure = "stopping the activity source: " + HrText(hr);
    }
    // A writer that failed takes no more events: the sink must not wait for it.
    if (writer_ && writer_->failed()) recorder_->Abandon();
    HRESULT hr = registrations_.CancelAll();
    if (FAILED(hr) && failure.empty()) failure = "UnregisterSink: " + HrText(hr);
    if (writer_) writer_->Finish();
    return failure;
}

Failure Watch::Lost() const {
    return Failure("the adapter driver went away (" + driver_.path() + " no longer answers); " +
                   std::to_string(recorder_->received()) + " events had arrived");
}

bool Watch::Drive() {
    if (options_.countMode) return Emit() && Drain(before_.queued);
    CheckHr(driver_.StartActivity(options_.rate, 0), "starting the activity source");
    activityStarted_ = true;
    // A driver that goes away meanwhile ends the watch then, not when its time is up.
    bool gone = false;
    Clock::time_point nextLook = Clock::now();
    recorder_->WaitUntil(Clock::now() + std::chrono::seconds(options_.seconds), [&] {
        if (Clock::now() >= nextLook) {
            nextLook = Clock::now() + std::chrono::milliseconds(500);
            gone = driver_.Gone();
        }
        return gone || Ending();
    });
    if (gone) throw Lost();
    activityStarted_ = false;
    CheckHr(driver_.StopActivity(), "stopping the activity source");
    return Drain(before_.queued);
}

Failure Watch::Stalled(const WatchOutcome& outcome) const {
    return Failure("watch: no event for " + std::to_string(options_.timeout) + " s: received " +
                   std::to_string(outcome.received) + " of " +
                   std::to_string(options_.countMode ? options_.count : outcome.queued) +
                   " events (" + std::to_string(outcome.dropped) + " dropped by the driver)");
}

WatchOutcome Watch::Run() {
    WatchOutcome outcome;
    const double started = recorder_->SecondsSinceStart();
    bool complete = false;
    std::string failure;
    try {
        complete = Drive();
        outcome.elapsed = recorder_->SecondsSinceStart() - started;
        // The figures once nothing more can arrive: an interrupted watch's last events too.
        failure = End();
        outcome.received = recorder_->received();
        if (writer_ && writer_->failed()) {
            throw Failure("writing standard output: " + OutputError());
        }
        if (failure.empty()) {
            outcome.own = driver_.OwnCounters();
            outcome.perProcess = driver_.CountsPerProcess();
            outcome.driver = driver_.Counters();
            outcome.queued = outcome.own.queued - before_.queued;
            outcome.dropped = outcome.own.dropped - before_.dropped;
        }
    } catch (const Failure&) {
        End();
        if (driver_.Gone()) throw Lost();
        throw;
    }
    // An interrupt after the watch was done ends nothing early.
    outcome.interrupt = complete ? nullptr : ReceivedInterrupt();
    if (!failure.empty() || (!complete && !outcome.interrupt)) {
        if (driver_.Gone()) throw Lost();
        throw failure.empty() ? Stalled(outcome) : Failure(failure);
    }
    outcome.printed = writer_ ? writer_->printed() : 0;
    outcome.perSource = recorder_->perContext();
    if (options_.countMode && !outcome.interrupt &&
        (outcome.received != options_.count || outcome.queued != options_.count)) {
        throw Failure("watch: emitted " + std::to_string(options_.count) +
                      " events, the driver queued " + std::to_string(outcome.queued) +
                      " and the sinks received " + std::to_string(outcome.received));
    }
    return outcome;
}

}  // namespace kxctl
