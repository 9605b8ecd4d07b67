// kxctl watch: its options, and the summary of what arrived against what the driver queued.
#include <stdio.h>

#include "args.h"
#include "commands.h"
#include "watch.h"

namespace kxctl {
namespace {

// The limits the help states.
const uint32_t kMaxCount = 10000000;
const uint32_t kMaxSeconds = 86400;
const uint32_t kMaxRate = 1000000;

uint32_t Number(const ParsedArgs& args, const char* option, uint32_t max, uint32_t otherwise) {
    const std::string* text = args.Value(option);
    return text ? ParseU32Max(*text, max, option) : otherwise;
}

WatchOptions ParseWatchOptions(const ParsedArgs& args, const GlobalOptions& global) {
    WatchOptions options;
    options.countMode = args.Has("--count");
    if (options.countMode && args.Has("--seconds")) {
        throw UsageError("give --count or --seconds, not both");
    }
    if (options.countMode && args.Has("--rate")) throw UsageError("--rate is for --seconds mode");
    options.count = Number(args, "--count", kMaxCount, 0);
    options.seconds = Number(args, "--seconds", kMaxSeconds, options.seconds);
    options.rate = Number(args, "--rate", kMaxRate, options.rate);
    options.timeout = Number(args, "--timeout", kMaxSeconds, options.timeout);
    const bool quiet = args.Has("--quiet");
    const bool eventLines = args.Has("--events");
    if (eventLines && quiet) throw UsageError("give --events or --quiet, not both");
    if (eventLines && !global.json) throw UsageError("--events is for --json (text prints them)");
    options.json = global.json;
    options.printEvents = global.json ? eventLines : !quiet;
    return options;
}

// These are the driver's running totals, not the difference over one watch, so "queued" here can
// be larger than the "queued" at the top of the report.
Json CountersJson(const kxdriver::EventCounters& c) {
    return Json{{"queued", c.queued},          {"delivered", c.delivered},
                {"pending", c.pending},        {"dropped", c.dropped},
                {"discarded", c.discarded},    {"registrations", c.registrations},
                {"heldFetches", c.heldFetches}};
}

std::string CountersText(const char* title, const kxdriver::EventCounters& c) {
    char line[200];
    snprintf(line, sizeof line,
             "%s: queued %u delivered %u pending %u dropped %u discarded %u registrations %u "
             "held fetches %u\n",
             title, unsigned(c.queued), unsigned(c.delivered), unsigned(c.pending),
             unsigned(c.dropped), unsigned(c.discarded), unsigned(c.registrations),
             unsigned(c.heldFetches));
    return line;
}

std::string SummaryText(const Watch& watch, const WatchOptions& options,
                        const WatchOutcome& outcome) {
    // A blank line parts the summary from the events above it.
    std::string text = options.printEvents ? "\n" : "";
    text += "source                  received\n";
    char line[200];
    for (size_t i = 0; i < watch.sources().size(); ++i) {
        snprintf(line, sizeof line, "%-22s  %8llu\n", watch.sources()[i]->path.c_str(),
                 static_cast<unsigned long long>(outcome.perSource[i]));
        text += line;
    }
    const double perSecond = outcome.elapsed > 0 ? double(outcome.received) / outcome.elapsed : 0;
    snprintf(line, sizeof line,
             "total received %llu, queued by the driver %u, dropped %u, in %.3f s (%.0f "
             "events/s)\n",
             static_cast<unsigned long long>(outcome.received), unsigned(outcome.queued),
             unsigned(outcome.dropped), outcome.elapsed, perSecond);
    text += line;
    if (outcome.interrupt) {
        text += std::string("interrupted by ") + outcome.interrupt->name +
                ": the activity stopped, every sink unregistered\n";
    }
    text += CountersText(outcome.perProcess ? "this process's counters"
                                            : "counters (the driver does not tell processes apart)",
                         outcome.own);
    text += CountersText("driver counters", outcome.driver);
    return text;
}

Json SummaryJson(const Watch& watch, const WatchOptions& options, const WatchOutcome& outcome) {
    Json sources = Json::array();
    for (size_t i = 0; i < watch.sources().size(); ++i) {
        sources.push_back(Json{{"path", watch.sources()[i]->path},
                               {"objectId", watch.sources()[i]->objectId},
                               {"received", outcome.perSource[i]}});
    }
    const bool count = options.countMode;
    return Json{
        {"command", "watch"},
        {"mode", count ? "count" : "seconds"},
        {"requested", count ? Json(options.count) : Json()},
        {"seconds", count ? Json() : Json(options.seconds)},
        {"rate", count ? Json() : Json(options.rate)},
        {"received", outcome.received},
        {"queued", outcome.queued},
        {"droppedByDriver", outcome.dropped},
        {"printed", outcome.printed},
        {"interrupted", outcome.interrupt ? Json(outcome.interrupt->name) : Json()},
        {"elapsedSeconds", outcome.elapsed},
        {"eventsPerSecond", outcome.elapsed > 0 ? double(outcome.received) / outcome.elapsed : 0.0},
        {"sources", sources},
        {"accounting", outcome.perProcess ? "process" : "driver"},
        {"counters", CountersJson(outcome.own)},
        {"driverCounters", CountersJson(outcome.driver)}};
}

}  // namespace

CommandRow WatchCommand() {
    return {
        {"watch",
         "[--count N | --seconds S] [--rate R] [--timeout S] [--quiet | --events]",
         "register sinks on every line, remote and Corvel object and print their events",
         "Registers a sink on every mixer line, remote and Corvel object and drives the driver's\n"
         "activity source, printing each event as it arrives (time, source, the two values,\n"
         "context) below a header line, then a summary with the driver's counters.\n"
         "SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and closing the console on Windows)\n"
         "end a watch early: the activity stops, the sinks are unregistered, the summary is\n"
         "printed and the exit status is 128 + the signal's number (130 for SIGINT; Windows:\n"
         "130 Ctrl-C, 131 Ctrl-Break, 129 console close, 143 logoff or shutdown).\n",
         {{"--count", "N",
           "emit exactly N events (at most 10,000,000), spread over the sources, and wait "
           "for all N"},
          {"--seconds", "S",
           "run the source at --rate ticks a second for S seconds (default 2, at most "
           "86,400), each tick reaching every sink, then drain what was queued"},
          {"--rate", "R", "ticks a second in --seconds mode (default 1000, at most 1,000,000)"},
          {"--timeout", "S",
           "give up when no event arrives for S seconds (default 10, at most 86,400)"},
          {"--quiet", nullptr, "print only the summary"},
          {"--events", nullptr,
           "with --json: one JSON line per event as it arrives, then the summary (without "
           "it, --json prints the summary alone)"}},
         0,
         0,
         kNeedsSession},
        RunWatch};
}

Report RunWatch(const ParsedArgs& args, const GlobalOptions& global, Session* session) {
    const WatchOptions options = ParseWatchOptions(args, global);
    CatchInterrupts();
    Watch watch(*session, options);
    const WatchOutcome outcome = watch.Run();
    Report report;
    report.text = SummaryText(watch, options, outcome);
    report.json.update(SummaryJson(watch, options, outcome));
    if (outcome.interrupt) {
        report.exitCode = outcome.interrupt->exitStatus;
        report.failure = std::string("watch interrupted by ") + outcome.interrupt->name;
    }
    return report;
}

}  // namespace kxctl
