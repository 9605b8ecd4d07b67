// One watch: sinks on every object that has them, the driver's activity source driving them,
// the events printed off the worker thread, and an end that gives back everything it took
// however the watch ends (done, stalled, interrupted, its output or its driver gone).
#ifndef KXCTL_WATCH_H
#define KXCTL_WATCH_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "event_lines.h"
#include "event_recorder.h"
#include "event_writer.h"
#include "failure.h"
#include "interrupts.h"
#include "object_tree.h"

namespace kxctl {

struct WatchOptions {
    bool countMode = false;  // --count N, else --seconds S
    uint32_t count = 0;
    uint32_t seconds = 2;
    uint32_t rate = 1000;
    uint32_t timeout = 10;  // seconds without an event that make a stall
    bool printEvents = true;
    bool json = false;
};

// What a watch came to, for its summary.
struct WatchOutcome {
    const Interrupt* interrupt = nullptr;  // what ended it early, if anything did
    double elapsed = 0;
    uint64_t received = 0;
    uint64_t printed = 0;
    uint32_t queued = 0;   // by the driver for this watch's registrations
    uint32_t dropped = 0;  // of those, by the driver
    std::vector<uint64_t> perSource;
    kxdriver::EventCounters own{};     // this process's, after the end
    bool perProcess = false;           // false: `own` holds the driver's totals
    kxdriver::EventCounters driver{};  // the whole driver's, after the end
};

// The registrations of one watch, cancelled however the watch ends.
class Registrations {
  public:
    ~Registrations() { CancelAll(); }
    void Add(const TreeNode& node, DWORD cookie) { entries_.emplace_back(&node, cookie); }
    // Cancels them all now; the first failure's hr, else S_OK.
    HRESULT CancelAll();

  private:
    std::vector<std::pair<const TreeNode*, DWORD>> entries_;
};

class Watch {
  public:
    // Walks the tree and registers the sinks; throws Failure.
    Watch(Session& session, const WatchOptions& options);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Runs to the end and gives back what the watch took; throws Failure when it stalled, lost
    // output or its driver, or received other than it was sent.
    WatchOutcome Run();
    const std::vector<const TreeNode*>& sources() const { return sources_; }

  private:
    using Clock = EventRecorder::Clock;
    // Emits the events (--count) or runs the source (--seconds), then drains; false when it
    // stalled or is ending.
    bool Drive();
    bool Emit();
    bool Drain(uint32_t queuedBefore);
    // Whether the watch is to end now: an interrupt, or its output failed.
    bool Ending() const;
    // Stops the activity, cancels the registrations and prints what is left; the first
    // failure's text, else empty. Safe to call again.
    std::string End();
    // The failure of a watch whose driver went away, and of one that heard nothing for too long.
    Failure Lost() const;
    Failure Stalled(const WatchOutcome& outcome) const;

    const WatchOptions options_;
    ObjectTree tree_;
    DriverControl& driver_;
    std::vector<const TreeNode*> sources_;
    std::unique_ptr<EventRing> ring_;
    std::unique_ptr<EventLines> lines_;
    std::unique_ptr<EventRecorder> recorder_;
    std::unique_ptr<EventWriter> writer_;
    Registrations registrations_;  // cancelled before the writer ends and the sink goes
    kxdriver::EventCounters before_{};
    bool activityStarted_ = false;
};

}  // namespace kxctl

#endif
