// The filter called directly, as the system would call it. Its report lands beside this test
// binary (the binary has no extension, so "<binary>.RPT"); the case removes it again.
#include "crash/crash_reporter.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER CurrentFilter() {
    LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(current);
    return current;
}

int previousCalls = 0;
EXCEPTION_POINTERS* previousSaw = nullptr;

LONG WINAPI PreviousFilter(EXCEPTION_POINTERS* pointers) {
    ++previousCalls;
    previousSaw = pointers;
    return EXCEPTION_EXECUTE_HANDLER;
}

LONG WINAPI OtherComponentsFilter(EXCEPTION_POINTERS*) {
    return EXCEPTION_CONTINUE_SEARCH;
}

std::string ReportPath() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length) + ".RPT";
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

const std::string kSeparator = "********************************\n\n";

TEST(CrashFilter, ReportsOnceHandsOnAndStepsAsideOnTheNextEntry) {
    const std::string reportPath = ReportPath();
    remove(reportPath.c_str());

    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record.ExceptionAddress = reinterpret_cast<void*>(0x10);
    CONTEXT context{};
    context.Eip = 0x10;
    EXCEPTION_POINTERS pointers{&record, &context};

    // With a previous filter: its answer is the filter's answer.
    SetUnhandledExceptionFilter(PreviousFilter);
    kx::InstallCrashReporter();
    EXPECT_EQ(CurrentFilter(), &kx::CrashFilter);
    EXPECT_EQ(EXCEPTION_EXECUTE_HANDLER, kx::CrashFilter(&pointers));
    EXPECT_EQ(1, previousCalls);
    EXPECT_EQ(previousSaw, &pointers);
    const std::string first = ReadFile(reportPath);
    EXPECT_EQ(1u, CountOf(first, kSeparator));
    EXPECT_NE(first.find("Exception code: C0000005 ACCESS_VIOLATION\n"
                         "Fault address:  00000010 00:00000000 \n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\nCall stack:\nAddress   Frame     Logical addr  Module\n"
                         "00000010  00000000  0000:00000000 \n"),
              std::string::npos)
        << first;

    // The next entry writes nothing, does not call on, and puts the previous filter back.
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, kx::CrashFilter(&pointers));
    EXPECT_EQ(1, previousCalls);
    EXPECT_EQ(ReadFile(reportPath), first);
    EXPECT_EQ(CurrentFilter(), &PreviousFilter);

    // Without a previous filter the answer is EXCEPTION_CONTINUE_SEARCH; the report is appended.
    SetUnhandledExceptionFilter(nullptr);
    kx::InstallCrashReporter();
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, kx::CrashFilter(&pointers));
    const std::string both = ReadFile(reportPath);
    EXPECT_EQ(both.substr(0, first.size()), first);
    EXPECT_EQ(2u, CountOf(both, kSeparator));
    kx::RemoveCrashReporter();
    EXPECT_EQ(nullptr, CurrentFilter());

    remove(reportPath.c_str());
}

TEST(CrashReporterInstall, RemovePutsThePreviousFilterBackUnlessAnotherWasInstalled) {
    SetUnhandledExceptionFilter(PreviousFilter);
    kx::InstallCrashReporter();
    kx::InstallCrashReporter();  // twice: still not its own predecessor
    kx::RemoveCrashReporter();
    EXPECT_EQ(CurrentFilter(), &PreviousFilter);

    kx::InstallCrashReporter();
    SetUnhandledExceptionFilter(OtherComponentsFilter);
    kx::RemoveCrashReporter();
    EXPECT_EQ(CurrentFilter(), &OtherComponentsFilter);
    SetUnhandledExceptionFilter(nullptr);
}

}  // namespace
