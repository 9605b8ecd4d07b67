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

// The fault meets the action its signal had before the reporter: the default one, which kills
// the process, or in a sanitized build the sanitizer's report, which exits with an error.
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

// Checks one report, line by line, against the host that wrote it.
void ExpectReportOf(const std::string& host, const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 22u);
    EXPECT_TRUE(HasShape(lines[0], "99/99/99 99:99:99")) << lines[0];
    EXPECT_EQ(lines[1], kSeparator);
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Exception code: C0000005 ACCESS_VIOLATION");
    const std::string faultShape = "Fault address:  ######## ##:######## ";
    ASSERT_TRUE(HasShape(lines[4].substr(0, faultShape.size()), faultShape)) << lines[4];
    const std::string faultAddress = lines[4].substr(16, 8);
    EXPECT_NE(lines[4].substr(25, 2), "00") << lines[4];
    EXPECT_EQ(lines[4].substr(faultShape.size()), host);
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "Registers:");
    const char* const kRegisters[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI"};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(HasShape(lines[7 + i], std::string(kRegisters[i]) + ":########"))
            << lines[7 + i];
    EXPECT_TRUE(HasShape(lines[13], "CS:EIP:####:########")) << lines[13];
    EXPECT_EQ(lines[13].substr(12), faultAddress);
    EXPECT_TRUE(HasShape(lines[14], "SS:ESP:####:########  EBP:########")) << lines[14];
    EXPECT_TRUE(HasShape(lines[15], "DS:####  ES:####  FS:####  GS:####")) << lines[15];
    EXPECT_TRUE(HasShape(lines[16], "Flags:########")) << lines[16];
    EXPECT_EQ(lines[17], "");
    EXPECT_EQ(lines[18], "Call stack:");
    EXPECT_EQ(lines[19], "Address   Frame     Logical addr  Module");
    // The faulting frame, then at least its caller, in the same host.
    const std::string frameShape = "########  ########  ####:######## ";
    for (size_t i = 20; i < 22; ++i) {
        ASSERT_TRUE(HasShape(lines[i].substr(0, frameShape.size()), frameShape)) << lines[i];
        EXPECT_NE(lines[i].substr(20, 4), "0000") << lines[i];
        EXPECT_EQ(lines[i].substr(frameShape.size()), host);
    }
    EXPECT_EQ(lines[20].substr(0, 8), faultAddress);
}

TEST_F(CrashEndToEnd, AFaultingHostLeavesAReportBesideItAndDiesOfTheFault) {
    int status = Run();
    EXPECT_TRUE(DiedOfTheFault(status)) << status;
    const std::string report = Report();
    EXPECT_EQ(Reports(report), 1u);
    ExpectReportOf(host, Lines(report));
    EXPECT_EQ(Stderr().substr(0, kDebuggerText.size()), kDebuggerText);
    EXPECT_FALSE(fs::exists(folder / "crash_helper.RPT.RPT"));
}

TEST_F(CrashEndToEnd, ALaterRunAppendsItsReport) {
    ASSERT_TRUE(DiedOfTheFault(Run()));
    const std::string first = Report();
    ASSERT_TRUE(DiedOfTheFault(Run()));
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
