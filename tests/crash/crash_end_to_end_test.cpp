// A real crash: a copy of the helper host runs from a temporary folder, installs the reporter
// and faults; its report must appear beside it, one report per run, appended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CrashEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kx-crash-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        host = (folder / "crash_helper").string();
        fs::copy_file(KX_CRASH_HELPER, host);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the host to its end; returns its wait status. Its stderr goes to a file.
    int Run(const char* mode = nullptr) {
        pid_t child = fork();
        if (child == 0) {
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            int err = open((folder / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            execl(host.c_str(), host.c_str(), mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    static std::string Read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::string Report() const { return Read(folder / "crash_helper.RPT"); }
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

// Checks one report, line by line, against the host that wrote it.
void ExpectReportOf(const std::string& host, const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 23u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)")))
        << lines[0];
    EXPECT_EQ(lines[1], kSeparator);
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Exception code: C0000005 ACCESS_VIOLATION");
    std::smatch fault;
    ASSERT_TRUE(std::regex_match(
        lines[4], fault,
        std::regex(R"(Fault address:  ([0-9A-F]{8}) ([0-9A-F]{2}):[0-9A-F]{8} (.*))")))
        << lines[4];
    const std::string faultAddress = fault[1];
    EXPECT_NE(fault[2], "00");
    EXPECT_EQ(fault[3], host);
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "Registers:");
    const char* const kRegisters[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI"};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(
            std::regex_match(lines[7 + i], std::regex(std::string(kRegisters[i]) + ":[0-9A-F]{8}")))
            << lines[7 + i];
    EXPECT_TRUE(std::regex_match(lines[13], std::regex("CS:EIP:[0-9A-F]{4}:" + faultAddress)))
        << lines[13];
    EXPECT_TRUE(std::regex_match(lines[14],
                                 std::regex(R"(SS:ESP:[0-9A-F]{4}:[0-9A-F]{8}  EBP:[0-9A-F]{8})")))
        << lines[14];
    EXPECT_TRUE(std::regex_match(
        lines[15], std::regex(R"(DS:[0-9A-F]{4}  ES:[0-9A-F]{4}  FS:[0-9A-F]{4}  GS:[0-9A-F]{4})")))
        << lines[15];
    EXPECT_TRUE(std::regex_match(lines[16], std::regex("Flags:[0-9A-F]{8}"))) << lines[16];
    EXPECT_EQ(lines[17], "");
    EXPECT_EQ(lines[18], "Call stack:");
    EXPECT_EQ(lines[19], "Address   Frame     Logical addr  Module");
    // The faulting frame, then at least its caller, main, in the same host.
    const std::regex frameLine(R"(([0-9A-F]{8})  [0-9A-F]{8}  ([0-9A-F]{4}):[0-9A-F]{8} (.*))");
    std::smatch frame;
    ASSERT_TRUE(std::regex_match(lines[20], frame, frameLine)) << lines[20];
    EXPECT_EQ(frame[1], faultAddress);
    EXPECT_EQ(frame[3], host);
    ASSERT_TRUE(std::regex_match(lines[21], frame, frameLine)) << lines[21];
    EXPECT_NE(frame[2], "0000");
    EXPECT_EQ(frame[3], host);
}

TEST_F(CrashEndToEnd, AFaultingHostLeavesAReportBesideItAndDiesOfTheFault) {
    int status = Run();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string report = Report();
    EXPECT_EQ(Reports(report), 1u);
    ExpectReportOf(host, Lines(report));
    EXPECT_EQ(Stderr(), "IMAGEHLP.DLL or its exported procs not found");
    EXPECT_FALSE(fs::exists(folder / "crash_helper.RPT.RPT"));
}

TEST_F(CrashEndToEnd, ALaterRunAppendsItsReport) {
    ASSERT_TRUE(WIFSIGNALED(Run()));
    const std::string first = Report();
    ASSERT_TRUE(WIFSIGNALED(Run()));
    const std::string both = Report();
    EXPECT_EQ(both.substr(0, first.size()), first);
    EXPECT_EQ(Reports(both), 2u);
    ExpectReportOf(host, Lines(both.substr(first.size())));
}

TEST_F(CrashEndToEnd, APreviousFiltersAnswerDecidesTheProcessesEnd) {
    int status = Run("handled");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0xC0000005 & 0xFF);
    EXPECT_EQ(Reports(Report()), 1u);
}

}  // namespace
