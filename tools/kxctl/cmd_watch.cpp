// kxctl watch: sinks on every mixer line, remote and Corvel object, the driver's activity source
// driving them, and a count of what arrived against what the driver queued.
#include <stdio.h>

#include <algorithm>
#include <thread>

#include "args.h"
#include "commands.h"
#include "event_recorder.h"
#include "hresult_names.h"
#include "object_tree.h"

namespace kxctl {
namespace {

using Clock = EventRecorder::Clock;

// The registrations of one watch, cancelled however the watch ends.
class Registrations {
  public:
    // Results are ignored because this also runs while an exception unwinds: if the third of five
    // registrations fails, the first two are still cancelled here. After CancelAll the list is
    // empty and nothing is left to do.
    ~Registrations() {
        for (auto& r : entries_) UnregisterSinkOn(*r.first, r.second);
    }
    // Only the node's address is kept, so the tree that owns the node must outlive this object.
    void Add(const TreeNode& node, DWORD cookie) { entries_.emplace_back(&node, cookie); }
    // Cancels them all now; the first failure's hr, else S_OK.
    HRESULT CancelAll() {
        // A failure does not end the loop, or the sinks after it would stay registered. The list
        // is cleared even then, so the destructor does not try the same cookies again.
        HRESULT first = S_OK;
        for (auto& r : entries_) {
            HRESULT hr = UnregisterSinkOn(*r.first, r.second);
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
        entries_.clear();
        return first;
    }

  private:
    std::vector<std::pair<const TreeNode*, DWORD>> entries_;
};

// These are the driver's running totals, not the difference over one watch, so "queued" here can
// be larger than the "queued" at the top of the report.
Json CountersJson(const kxdriver::EventCounters& c) {
    return Json{{"queued", c.queued},          {"delivered", c.delivered},
                {"pending", c.pending},        {"dropped", c.dropped},
                {"discarded", c.discarded},    {"registrations", c.registrations},
                {"heldFetches", c.heldFetches}};
}

void CheckHr(HRESULT hr, const std::string& what) {
    if (FAILED(hr)) throw Failure(what + ": " + HrText(hr));
}

// N events to the sources: whole rounds reach every registration at once, the rest go one
// tick to each of the first sources. Batches stay well inside the driver's queue (65,536
// events, beyond which it drops them), each waited for before the next.
bool EmitExactly(DriverControl& driver, const EventRecorder& recorder, uint32_t count,
                 const std::vector<const TreeNode*>& sources, Clock::duration stall) {
    // For 100,000 events and 6 sources there are 16,666 rounds and a rest of 4. A full batch is
    // 16,384 / 6 = 2,730 ticks, or 16,380 events. Six of these and one of 286 ticks make 99,996,
    // and the first 4 sources get one more each.
    const uint32_t kBatchEvents = 16384;
    // The list must not be empty, as its size is a divisor below; RunWatch refuses an empty one
    // before it calls this.
    const uint32_t perRound = uint32_t(sources.size());
    uint32_t rounds = count / perRound;
    uint32_t rest = count % perRound;
    uint64_t emitted = 0;
    while (rounds) {
        // The lower bound of 1 matters with more than 16,384 sources: the quotient is then 0, and
        // without it `rounds` would never fall.
        uint32_t ticks = std::max(1u, std::min(rounds, kBatchEvents / perRound));
        CheckHr(driver.EmitActivity(ticks, 0), "emitting activity");
        rounds -= ticks;
        emitted += uint64_t(ticks) * perRound;
        // The recorder counts from its creation, so the wait is for the running total and not for
        // this batch alone. Each batch gets a new deadline.
        if (!recorder.WaitFor(emitted, Clock::now() + stall)) return false;
    }
    for (uint32_t i = 0; i < rest; ++i) {
        // An id of 0 must not reach the driver here: as a target it means every registration, and
        // one event would become one for each of them.
        if (!sources[i]->objectId) throw Failure("the id of " + sources[i]->path + " is unknown");
        CheckHr(driver.EmitActivity(1, sources[i]->objectId), "emitting activity");
    }
    return recorder.WaitFor(count, Clock::now() + stall);
}

// Waits until every event the driver queued since `before` has arrived, for as long as events
// keep arriving.
bool Drain(DriverControl& driver, const EventRecorder& recorder, uint32_t queuedBefore,
           Clock::duration stall) {
    // The deadline is moved on whenever something has arrived, so a long backlog may take many
    // times `stall`; only a silence of that length gives up.
    Clock::time_point deadline = Clock::now() + stall;
    uint64_t seen = recorder.received();
    while (true) {
        uint64_t queued = driver.Counters().queued - queuedBefore;
        // The wait is cut into slices of 20 ms so that the queued count is read afresh and
        // progress is noticed. The second reading catches events queued during the wait: if 500
        // were expected and have arrived but the driver now tells 503, the loop goes round again
        // for 503.
        if (recorder.WaitFor(queued,
                             std::min(deadline, Clock::now() + std::chrono::milliseconds(20))) &&
            driver.Counters().queued - queuedBefore == queued) {
            return true;
        }
        if (recorder.received() != seen) {
            seen = recorder.received();
            deadline = Clock::now() + stall;
        }
        if (Clock::now() >= deadline) return false;
    }
}

}  // namespace

// Both modes take the same path: register a sink on each source, make the driver emit, wait for
// the arrivals, read the counters, cancel the sinks, then judge the result. A count run must match
// its number exactly, while a seconds run takes what the driver queued as its goal.
Report RunWatch(const ParsedArgs& args, const GlobalOptions& global, Session* session) {
    const bool countMode = args.Has("--count");
    if (countMode && args.Has("--seconds")) throw UsageError("give --count or --seconds, not both");
    if (countMode && args.Has("--rate")) throw UsageError("--rate is for --seconds mode");
    const uint32_t count = countMode ? ParseU32Max(*args.Value("--count"), 10000000, "--count") : 0;
    const std::string* secondsText = args.Value("--seconds");
    const uint32_t seconds = secondsText ? ParseU32Max(*secondsText, 86400, "--seconds") : 2;
    const std::string* rateText = args.Value("--rate");
    const uint32_t rate = rateText ? ParseU32Max(*rateText, 1000000, "--rate") : 1000;
    const std::string* timeoutText = args.Value("--timeout");
    const uint32_t timeout = timeoutText ? ParseU32Max(*timeoutText, 86400, "--timeout") : 10;
    const bool quiet = args.Has("--quiet");
    const bool eventLines = args.Has("--events");
    if (eventLines && quiet) throw UsageError("give --events or --quiet, not both");
    if (eventLines && !global.json) throw UsageError("--events is for --json (text prints them)");

    ObjectTree tree(*session, false);
    DriverControl& driver = session->driver();
    std::vector<const TreeNode*> sources;
    for (const TreeNode& node : tree.nodes()) {
        // A source's position in this list is its identity from here on: it is the context given
        // to its sink, the index of its quoted path and the index of its count in the recorder.
        if (HasSinks(node)) sources.push_back(&node);
    }
    if (sources.empty()) throw Failure("no object offers notification sinks");

    // JSON strings of the sources' paths, made once: an event line is only formatted.
    std::vector<std::string> quotedPaths;
    for (const TreeNode* source : sources) quotedPaths.push_back(Dump(source->path));
    const std::string unknownSource = Dump("?");
    std::function<void(const EventRecorder::Event&)> print;
    if (eventLines) {
        // This runs on the server's worker while the command's own thread waits. It needs no lock
        // because the strings it refers to are finished before the first sink is registered and do
        // not change afterwards.
        print = [&](const EventRecorder::Event& e) {
            const std::string& path =
                e.context < quotedPaths.size() ? quotedPaths[e.context] : unknownSource;
            printf(
                "{\"seconds\":%.6f,\"source\":%s,\"value0\":%u,\"value1\":%u,"
                "\"context\":%u}\n",
                e.seconds, path.c_str(), unsigned(e.value0), unsigned(e.value1),
                unsigned(e.context));
        };
    } else if (!global.json && !quiet) {
        print = [&sources](const EventRecorder::Event& e) {
            const char* path = e.context < sources.size() ? sources[e.context]->path.c_str() : "?";
            printf("%10.6f  %-22s  0x%08X 0x%08X  context %u\n", e.seconds, path,
                   unsigned(e.value0), unsigned(e.value1), unsigned(e.context));
        };
    }
    EventRecorder recorder(sources.size(), print);
    // Declared after the recorder and the tree on purpose: locals are destroyed in reverse order,
    // so on an early exit the sinks are cancelled while the recorder they point to and the nodes
    // they were registered on still exist.
    Registrations registrations;
    // Taken before the first registration, so that whatever the driver queues for these sinks
    // falls into the differences below.
    const kxdriver::EventCounters before = driver.Counters();
    for (size_t i = 0; i < sources.size(); ++i) {
        DWORD cookie = 0;
        CheckHr(RegisterSinkOn(*sources[i], &recorder, DWORD(i), DWORD(i), &cookie),
                sources[i]->path + " RegisterSink");
        registrations.Add(*sources[i], cookie);
    }

    // The clock for the rate starts once all sinks are registered; the time spent on setting them
    // up does not count.
    const double started = recorder.SecondsSinceStart();
    const Clock::duration stall = std::chrono::seconds(timeout);
    bool complete;
    if (countMode) {
        // Drain is skipped when emitting has already stalled. After a success it still has work:
        // the sinks having `count` events does not show that the driver queued no more than that.
        complete = EmitExactly(driver, recorder, count, sources, stall) &&
                   Drain(driver, recorder, before.queued, stall);
    } else {
        CheckHr(driver.StartActivity(rate, 0), "starting the activity source");
        // The driver emits by itself meanwhile. The source has to be stopped before draining, or
        // the queued count would keep moving away from the received one.
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        CheckHr(driver.StopActivity(), "stopping the activity source");
        complete = Drain(driver, recorder, before.queued, stall);
    }
    const double elapsed = recorder.SecondsSinceStart() - started;
    const uint64_t received = recorder.received();
    // Read while the sinks are still registered, so that cancelling them cannot alter the figures
    // that are compared; `after` then shows the state the watch leaves behind.
    const kxdriver::EventCounters drained = driver.Counters();
    const uint32_t queued = drained.queued - before.queued;
    const uint32_t dropped = drained.dropped - before.dropped;
    CheckHr(registrations.CancelAll(), "UnregisterSink");
    const kxdriver::EventCounters after = driver.Counters();
    // Judged only now, so that a stalled watch has cancelled its sinks and has its dropped count
    // ready for the message.
    if (!complete) {
        throw Failure("watch: no event for " + std::to_string(timeout) + " s: received " +
                      std::to_string(received) + " of " +
                      std::to_string(countMode ? count : queued) + " events (" +
                      std::to_string(dropped) + " dropped by the driver)");
    }

    // The wait is satisfied by `count` events or more, so a surplus is only found here. Events
    // queued for registrations other than these sinks would also make the numbers differ.
    if (countMode && (received != count || queued != count)) {
        throw Failure("watch: emitted " + std::to_string(count) + " events, the driver queued " +
                      std::to_string(queued) + " and the sinks received " +
                      std::to_string(received));
    }

    Report report;
    // 500 events in 0.25 s give 2,000 per second; an elapsed time of zero gives 0 and no division.
    const double perSecond = elapsed > 0 ? double(received) / elapsed : 0;
    std::vector<uint64_t> perSource = recorder.perContext();
    Json sourcesJson = Json::array();
    char line[160];
    report.text = "\nsource                  received\n";
    for (size_t i = 0; i < sources.size(); ++i) {
        sourcesJson.push_back(Json{{"path", sources[i]->path},
                                   {"objectId", sources[i]->objectId},
                                   {"received", uint64_t(perSource[i])}});
        snprintf(line, sizeof line, "%-22s  %8llu\n", sources[i]->path.c_str(),
                 static_cast<unsigned long long>(perSource[i]));
        report.text += line;
    }
    snprintf(line, sizeof line,
             "total received %llu, queued by the driver %u, dropped %u, in %.3f s (%.0f "
             "events/s)\n",
             static_cast<unsigned long long>(received), unsigned(queued), unsigned(dropped),
             elapsed, perSecond);
    report.text += line;
    snprintf(line, sizeof line,
             "driver counters: queued %u delivered %u pending %u dropped %u discarded %u "
             "registrations %u held fetches %u\n",
             unsigned(after.queued), unsigned(after.delivered), unsigned(after.pending),
             unsigned(after.dropped), unsigned(after.discarded), unsigned(after.registrations),
             unsigned(after.heldFetches));
    report.text += line;

    // Both modes write the same keys; the settings of the mode that was not used hold an empty
    // Json in place of a number.
    report.json.update(Json{{"command", "watch"},
                            {"mode", countMode ? "count" : "seconds"},
                            {"requested", countMode ? Json(count) : Json()},
                            {"seconds", countMode ? Json() : Json(seconds)},
                            {"rate", countMode ? Json() : Json(rate)},
                            {"received", uint64_t(received)},
                            {"queued", queued},
                            {"droppedByDriver", dropped},
                            {"elapsedSeconds", elapsed},
                            {"eventsPerSecond", perSecond},
                            {"sources", sourcesJson},
                            {"counters", CountersJson(after)}});
    return report;
}

}  // namespace kxctl
