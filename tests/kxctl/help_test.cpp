// kxctl's help as a user reads it: kxctl help [COMMAND], each command's usage and the global
// options beside its own, the limits, the version; and the first lines of a watch's output.
#include <string.h>

#include "cli_fixture.h"

namespace {

struct CommandHelp {
    const char* command;
    const char* usage;  // the first line
};

const CommandHelp kCommands[] = {
    {"tree", "usage: kxctl tree"},
    {"watch",
     "usage: kxctl watch [--count N | --seconds S] [--rate R] [--timeout S] [--quiet | --events]"},
    {"get", "usage: kxctl get PATH [--control K]"},
    {"set", "usage: kxctl set PATH VALUE [--control K]"},
    {"call", "usage: kxctl call PATH [SLOT [ARGS...]]"},
    {"register", "usage: kxctl register"},
    {"unregister", "usage: kxctl unregister"},
    {"registry", "usage: kxctl registry"},
    {"help", "usage: kxctl help [COMMAND]"},
};

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST_F(KxctlTest, HelpCommandPrintsWhatHelpOptionsPrint) {
    EXPECT_EQ(Ok({"help"}).out, Ok({"--help"}).out);
    for (const CommandHelp& c : kCommands) {
        SCOPED_TRACE(c.command);
        KxctlRun help = Ok({"help", c.command});
        EXPECT_EQ(FirstLine(help.out), c.usage);
        EXPECT_EQ(help.out, Ok({c.command, "--help"}).out);
        const size_t globals = help.out.find("\nGlobal options, anywhere on the line:\n");
        ASSERT_NE(globals, std::string::npos) << help.out;
        for (const char* option :
             {"--json", "--module PATH", "--legacy-device", "--registry FILE"}) {
            EXPECT_NE(help.out.find(std::string("  ") + option + " ", globals), std::string::npos)
                << option;
        }
    }
}

struct HelpLine {
    std::vector<std::string> args;
    const char* has;
};

TEST_F(KxctlTest, HelpTellsLimitsDirectionsAndExitStatuses) {
    const HelpLine cases[] = {
        {{"help", "watch"},
         "--count N                   emit exactly N events (at most 10,000,000)"},
        {{"help", "watch"}, "default 1000, at most 1,000,000"},
        {{"help", "watch"}, "130 for SIGINT"},
        {{"help", "get"}, "--control K                 the control (0 to 7, default 0)"},
        {{"help", "set"}, "the control (0 to 7, default 0)"},
        {{"help", "call"}, "each marked in (given"},
        {{"help", "call"}, "give \"-\" to send it all zeros"},
        {{"help", "call"}, "kxctl call device0.remote Slot3"},
        {{"help", "call"}, "kxctl call device0.mixer.line0 Slot4 0 -"},
        {{"help"}, "  help                        print this help, or a command's"},
        {{"help"}, "--version                   print kxctl's version"},
        {{"help"}, "128 + a signal's number"},
        {{"help"}, "1 failure (a lost write to standard output too)"},
    };
    for (const HelpLine& c : cases) {
        KxctlRun run = Ok(c.args);
        EXPECT_NE(run.out.find(c.has), std::string::npos) << c.has << " not in\n" << run.out;
    }
}

TEST_F(KxctlTest, VersionIsTheProjectVersion) {
    EXPECT_EQ(Ok({"--version"}).out, std::string("kxctl ") + KX_PROJECT_VERSION + "\n");
}

TEST_F(KxctlTest, HelpOnAnUnknownCommandIsBadUsage) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"help", "frob"}, {"help", "tree", "watch"}}) {
        KxctlRun run = RunKxctl(args);
        EXPECT_EQ(2, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(1u, Occurrences(run.err, "\n")) << run.err;
        EXPECT_EQ(0, run.err.compare(0, 13, "kxctl: help: ")) << run.err;
    }
}

// The first line of a watch: the events' header in text, nothing before the summary when quiet
// or in JSON.
TEST_F(KxctlTest, WatchOutputStartsWithItsHeaderOrItsSummary) {
    const struct {
        std::vector<std::string> args;
        const char* first;
    } cases[] = {
        {{"watch", "--count", "12"},
         "   seconds  source                  value0     value1      context"},
        {{"watch", "--count", "12", "--quiet"}, "source                  received"},
        {{"watch", "--count", "12", "--json"}, "{\"command\":\"watch\","},
        {{"watch", "--count", "12", "--json", "--events"}, "{\"seconds\":"},
    };
    for (const auto& c : cases) {
        KxctlRun run = Ok(c.args);
        EXPECT_EQ(0, run.out.compare(0, strlen(c.first), c.first)) << run.out;
    }
}

}  // namespace
