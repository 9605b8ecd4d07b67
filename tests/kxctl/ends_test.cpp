// How a kxctl run ends when it cannot finish as asked: standard output that loses what is
// written, and a watch that a signal interrupts.
#include <signal.h>

#include "cli_fixture.h"

namespace {

TEST_F(KxctlTest, ALostWriteToStandardOutputIsAFailure) {
    const std::vector<std::string> cases[] = {
        {"tree"},
        {"tree", "--json"},
        {"watch", "--count", "1000", "--json"},
        {"watch", "--count", "1000", "--json", "--events"},
        {"watch", "--count", "1000"},
        {"watch", "--count", "100", "--quiet"},
        {"call", "device0.remote", "Slot3"},
        {"registry"},
        {"--help"},
        {"help", "watch"},
        {"--version"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string shown;
        for (const std::string& a : args) shown += " " + a;
        KxctlRun run = RunKxctl(args, 60, "/dev/full");
        EXPECT_FALSE(run.timedOut) << shown;
        EXPECT_EQ(1, run.exitCode) << shown;
        EXPECT_EQ("kxctl: writing standard output: No space left on device\n", run.err) << shown;
    }
}

struct Interruption {
    int signal;
    const char* name;
    int exitStatus;
};

const Interruption kInterruptions[] = {
    {SIGINT, "SIGINT", 130},
    {SIGTERM, "SIGTERM", 143},
    {SIGHUP, "SIGHUP", 129},
};

// A watch that a signal interrupts stops its activity, unregisters its sinks, releases its
// objects (DllCanUnloadNow S_OK), prints every event it received and its summary, and exits with
// the signal's status.
TEST_F(KxctlTest, ASignalEndsAJsonWatchWithItsSummary) {
    for (const Interruption& c : kInterruptions) {
        SCOPED_TRACE(c.name);
        KxctlChild watch({"watch", "--seconds", "600", "--rate", "200", "--json", "--events"});
        // An event printed: the sinks are registered and the source runs.
        ASSERT_TRUE(watch.WaitForOutput("{\"seconds\":", 60));
        watch.Signal(c.signal);
        KxctlRun run = watch.Finish(60);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitStatus);
        EXPECT_EQ(run.err, std::string("kxctl: watch interrupted by ") + c.name + "\n");
        const size_t summary = run.out.rfind("{\"command\":\"watch\",");
        ASSERT_NE(summary, std::string::npos) << run.out;
        const std::string tail = run.out.substr(summary);
        EXPECT_NE(tail.find(std::string("\"interrupted\":\"") + c.name + "\""), std::string::npos);
        const long long received = JsonInteger(tail, "received");
        EXPECT_GT(received, 0);
        EXPECT_EQ(JsonInteger(tail, "printed"), received);
        EXPECT_EQ(Occurrences(run.out.substr(0, summary), "{\"seconds\":"), size_t(received));
        EXPECT_EQ(0, JsonInteger(tail, "registrations", tail.find("\"counters\":")));
        EXPECT_EQ(0, JsonInteger(tail, "registrations", tail.find("\"driverCounters\":")));
        EXPECT_NE(tail.find("\"canUnloadNow\":\"S_OK\""), std::string::npos);
    }
}

TEST_F(KxctlTest, ASignalEndsATextWatchWithItsSummary) {
    for (const Interruption& c : kInterruptions) {
        SCOPED_TRACE(c.name);
        KxctlChild watch({"watch", "--seconds", "600", "--rate", "200"});
        ASSERT_TRUE(watch.WaitForOutput(" 0x000000AC ", 60));
        watch.Signal(c.signal);
        KxctlRun run = watch.Finish(60);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitStatus);
        EXPECT_NE(run.out.find(std::string("\ninterrupted by ") + c.name +
                               ": the activity stopped, every sink unregistered\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("\ndriver counters: queued "), std::string::npos);
        EXPECT_NE(run.out.find(" registrations 0 "), std::string::npos);
    }
}

}  // namespace
