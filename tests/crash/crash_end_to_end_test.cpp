// A real crash: a copy of the helper host runs from a temporary folder, installs the reporter
// and faults; its report must appear beside it, one report per run, appended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// Far beyond what any report takes: only a host that hangs meets it.
constexpr std::chrono::seconds kHangDeadline{30};

struct HostRun {
    int status = 0;
    bool hung = false;
    Clock::duration took{};
};

class CrashEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kx-crash-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        folder = pattern;
        host = Copy(KX_CRASH_HELPER);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The host binary at its place in the folder, where its report will appear.
    std::string Copy(const char* built) {
        fs::path copy = folder / fs::path(built).filename();
        fs::copy_file(built, copy);
        return copy.string();
    }

    struct Started {
        pid_t pid;
        Clock::time_point at;
    };

    // Starts a host; its stderr goes to a file. debugOutput, when given, is the host's
    // KX_DEBUG_OUTPUT.
    Started Start(const std::string& program, const char* mode, const char* debugOutput = nullptr) {
        Started started{fork(), Clock::now()};
        if (started.pid == 0) {
            if (debugOutput)
                setenv("KX_DEBUG_OUTPUT", debugOutput, 1);
            else
                unsetenv("KX_DEBUG_OUTPUT");
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            int err = open((folder / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            execl(program.c_str(), program.c_str(), mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        return started;
    }

    // Waits for a started host to end, and kills it at the hang deadline.
    static HostRun Finish(const Started& started) {
        HostRun run;
        while (waitpid(started.pid, &run.status, WNOHANG) == 0) {
            if (Clock::now() - started.at > kHangDeadline) {
                kill(started.pid, SIGKILL);
                waitpid(started.pid, &run.status, 0);
                run.hung = true;
                break;
            }
            usleep(1000);
        }
        run.took = Clock::now() - started.at;
        return run;
    }

    HostRun Run(const std::string& program, const char* mode = nullptr) {
        return Finish(Start(program, mode));
    }
    int Run(const char* mode = nullptr) { return Run(host, mode).status; }

    static std::string Read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static fs::path ReportOf(const std::string& program) {
        return fs::path(program).replace_extension(".RPT");
    }
    std::string Report() const { return Read(ReportOf(host)); }
    std::string Stderr() const { return Read(folder / "stderr"); }

    fs::path folder;
    std::string host;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

const std::string kSeparator(32, '*');

size_t Reports(const std::string& text) {
    size_t count = 0;
    for (const std::string& line : Lines(text)) count += line == kSeparator;
    return count;
}

// The fault meets the action its signal had before the reporter: the default one, which kills
// the process, or in a sanitized build the sanitizer's report, which exits with an error.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool DiedOfTheFault(int status) {
#if defined(__SANITIZE_ADDRESS__)
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
#else
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
#endif
}

const std::string kDebuggerText = "IMAGEHLP.DLL or its exported procs not found";

// Whether text has the given shape: '#' stands for an upper-case hexadecimal digit, '9' for a
// decimal digit, anything else for itself.
bool HasShape(const std::string& text, const std::string& shape) {
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (shape[i] == '#' ? !hex : shape[i] == '9' ? !(c >= '0' && c <= '9') : c != shape[i])
            return false;
    }
    return true;
}

const std::string kAccessViolation = "C0000005 ACCESS_VIOLATION";
const std::string kStackOverflow = "C00000FD STACK_OVERFLOW";
const std::string kFrameShape = "########  ########  ####:######## ";

// Checks one report, line by line, against the host that wrote it and the exception's code.
void ExpectReportOf(const std::string& host, const std::vector<std::string>& lines,
                    const std::string& code = kAccessViolation) {
    ASSERT_GE(lines.size(), 22u);
    EXPECT_TRUE(HasShape(lines[0], "99/99/99 99:99:99")) << lines[0];
    EXPECT_EQ(kSeparator, lines[1]);
    EXPECT_EQ("", lines[2]);
    EXPECT_EQ(lines[3], "Exception code: " + code);
    const std::string faultShape = "Fault address:  ######## ##:######## ";
    ASSERT_TRUE(HasShape(lines[4].substr(0, faultShape.size()), faultShape)) << lines[4];
    const std::string faultAddress = lines[4].substr(16, 8);
    EXPECT_NE("00", lines[4].substr(25, 2)) << lines[4];
    EXPECT_EQ(lines[4].substr(faultShape.size()), host);
    EXPECT_EQ("", lines[5]);
    EXPECT_EQ("Registers:", lines[6]);
    const char* const kRegisters[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI"};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(HasShape(lines[7 + i], std::string(kRegisters[i]) + ":########"))
            << lines[7 + i];
    EXPECT_TRUE(HasShape(lines[13], "CS:EIP:####:########")) << lines[13];
    EXPECT_EQ(lines[13].substr(12), faultAddress);
    EXPECT_TRUE(HasShape(lines[14], "SS:ESP:####:########  EBP:########")) << lines[14];
    EXPECT_TRUE(HasShape(lines[15], "DS:####  ES:####  FS:####  GS:####")) << lines[15];
    EXPECT_TRUE(HasShape(lines[16], "Flags:########")) << lines[16];
    EXPECT_EQ("", lines[17]);
    EXPECT_EQ("Call stack:", lines[18]);
    EXPECT_EQ("Address   Frame     Logical addr  Module", lines[19]);
    // The faulting frame, then at least its caller, in the same host.
    for (size_t i = 20; i < 22; ++i) {
        ASSERT_TRUE(HasShape(lines[i].substr(0, kFrameShape.size()), kFrameShape)) << lines[i];
        EXPECT_NE("0000", lines[i].substr(20, 4)) << lines[i];
        EXPECT_EQ(lines[i].substr(kFrameShape.size()), host);
    }
    EXPECT_EQ(lines[20].substr(0, 8), faultAddress);
    // Every later line is a whole frame line too.
    for (size_t i = 22; i < lines.size(); ++i)
        EXPECT_TRUE(HasShape(lines[i].substr(0, kFrameShape.size()), kFrameShape)) << lines[i];
}

// The file holds exactly one report, and all of it: nothing cut inside a line.
void ExpectOneWholeReport(const std::string& host, const std::string& report,
                          const std::string& code = kAccessViolation) {
    ASSERT_EQ(1u, Reports(report)) << report;
    EXPECT_EQ('\n', report.back());
    ExpectReportOf(host, Lines(report), code);
}

TEST_F(CrashEndToEnd, AFaultingHostLeavesAReportBesideItAndDiesOfTheFault) {
    int status = Run();
    EXPECT_TRUE(DiedOfTheFault(status)) << status;
    const std::string report = Report();
    EXPECT_EQ(1u, Reports(report));
    ExpectReportOf(host, Lines(report));
    EXPECT_EQ(Stderr().find(kDebuggerText), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "crash_helper.RPT.RPT"));
}

// The reporter's text for a debugger reaches the host's stderr only when the host asks for it.
TEST_F(CrashEndToEnd, TheDebuggerTextReachesStderrOnlyWhenAskedFor) {
    struct Case {
        const char* debugOutput;
        bool shown;
    };
    const Case kCases[] = {{nullptr, false}, {"", false}, {"syslog", false}, {"stderr", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.debugOutput ? c.debugOutput : "(unset)");
        ASSERT_TRUE(DiedOfTheFault(Finish(Start(host, nullptr, c.debugOutput)).status));
        const std::string err = Stderr();
        EXPECT_EQ(err.substr(0, kDebuggerText.size()) == kDebuggerText, c.shown) << err;
        EXPECT_EQ(err.find(kDebuggerText) != std::string::npos, c.shown) << err;
    }
}

TEST_F(CrashEndToEnd, ALaterRunAppendsItsReport) {
    ASSERT_TRUE(DiedOfTheFault(Run()));
    const std::string first = Report();
    ASSERT_TRUE(DiedOfTheFault(Run()));
    const std::string both = Report();
    EXPECT_EQ(both.substr(0, first.size()), first);
    EXPECT_EQ(2u, Reports(both));
    ExpectReportOf(host, Lines(both.substr(first.size())));
}

TEST_F(CrashEndToEnd, EightThreadsFaultingAtOnceLeaveOneWholeReport) {
    constexpr int kRuns = 20;
    for (int i = 0; i < kRuns; ++i) {
        HostRun run = Run(host, "threads");
        ASSERT_FALSE(run.hung) << "run " << i;
        EXPECT_TRUE(DiedOfTheFault(run.status)) << "run " << i << ": " << run.status;
        ASSERT_NO_FATAL_FAILURE(ExpectOneWholeReport(host, Report())) << "run " << i;
        fs::remove(ReportOf(host));
    }
}

// The report file is a pipe nobody reads yet, so the first writer is held in its open while
// the other seven threads fault; their wait keeps the process alive until it is let go.
TEST_F(CrashEndToEnd, AReportHeldInItsWriteIsFinishedWhileTheOtherFaultsWait) {
    ASSERT_EQ(0, mkfifo(ReportOf(host).c_str(), 0644));
    Started started = Start(host, "threads");
    usleep(300 * 1000);
    // Not blocking: a host that died already has no writer to wait for.
    int pipe = open(ReportOf(host).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    std::string report;
    HostRun run;
    for (bool ended = false;;) {
        char chunk[4096];
        ssize_t n = read(pipe, chunk, sizeof chunk);
        if (n > 0) {
            report.append(chunk, size_t(n));
            continue;
        }
        if (ended) break;
        run.status = 0;
        ended = waitpid(started.pid, &run.status, WNOHANG) == started.pid;
        if (!ended && Clock::now() - started.at > kHangDeadline) {
            run = Finish(started);
            break;
        }
        usleep(1000);
    }
    close(pipe);
    ASSERT_FALSE(run.hung);
    EXPECT_TRUE(DiedOfTheFault(run.status)) << run.status;
    ExpectOneWholeReport(host, report);
}

TEST_F(CrashEndToEnd, AStackOverflowOffTheInstallingThreadIsReported) {
    for (const char* mode : {"overflow-thread", "overflow-client"}) {
        HostRun run = Run(host, mode);
        ASSERT_FALSE(run.hung) << mode;
        EXPECT_TRUE(DiedOfTheFault(run.status)) << mode << ": " << run.status;
        ExpectOneWholeReport(host, Report(), kStackOverflow);
        fs::remove(ReportOf(host));
    }
}

TEST_F(CrashEndToEnd, AStackOverflowInASinkOnTheWorkerIsReported) {
    const std::string client = Copy(KX_WORKER_CRASH_HOST);
    HostRun run = Run(client);
    ASSERT_FALSE(run.hung);
    EXPECT_TRUE(DiedOfTheFault(run.status)) << run.status;
    ExpectOneWholeReport(client, Read(ReportOf(client)), kStackOverflow);
}

// The walk stops when the text is full: the 2,097,152 frames of 16 MiB are not all looked up.
TEST_F(CrashEndToEnd, ALongFrameChainEndsInAWholeReportOfTheFirstFrames) {
    HostRun run = Run(host, "chain");
    ASSERT_FALSE(run.hung);
    EXPECT_TRUE(DiedOfTheFault(run.status)) << run.status;
    const std::string report = Report();
    ASSERT_NO_FATAL_FAILURE(ExpectOneWholeReport(host, report));
    const size_t callStack = report.find("\nCall stack:\n");
    EXPECT_LE(report.size() - callStack, 5000u);
    // After the faulting frame, the chain's frames in order, 8 bytes apart.
    const std::vector<std::string> lines = Lines(report);
    ASSERT_GT(lines.size(), 40u);
    for (size_t i = 21; i < lines.size(); ++i) {
        EXPECT_EQ(std::stoul(lines[i].substr(10, 8), nullptr, 16),
                  std::stoul(lines[i - 1].substr(10, 8), nullptr, 16) + 8)
            << lines[i];
    }
    std::printf("16 MiB chain: the host ended %.3f s after its start\n",
                std::chrono::duration<double>(run.took).count());
}

// The host's threads hold these for good, so a report that allocated or took one of these
// locks would never end; the report is whole and the process dies of its fault all the same.
TEST_F(CrashEndToEnd, AReportAllocatesNothingAndTakesNoLockAnotherThreadHolds) {
    // Under a sanitizer the allocator cannot be replaced, and the sanitizer's own report of
    // the fault, once the filter hands it on, takes the loader's lock.
    struct Case {
        const char* mode;
        bool underASanitizer;  // whether the case can run there
    };
    constexpr Case kCases[] = {
        {"allocation", false},        {"time-zone-lock", true}, {"loader-lock", false},
        {"handle-table-lock", false}, {"device-lock", false},
    };
    const std::string held = Copy(KX_HELD_LOCKS_HOST);
    for (const Case& c : kCases) {
        if (kSanitized && !c.underASanitizer) continue;
        HostRun run = Run(held, c.mode);
        EXPECT_FALSE(run.hung) << c.mode;
        EXPECT_TRUE(DiedOfTheFault(run.status)) << c.mode << ": " << run.status << " " << Stderr();
        ExpectOneWholeReport(held, Read(ReportOf(held)));
        fs::remove(ReportOf(held));
    }
}

TEST_F(CrashEndToEnd, APreviousFiltersAnswerDecidesTheProcessesEnd) {
    int status = Run("handled");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0xC0000005 & 0xFF);
    EXPECT_EQ(1u, Reports(Report()));
}

}  // namespace
