// The calls a crash report makes answer inside the exception filter, where they may neither
// allocate nor take a lock, as they do outside it. Each case faults on purpose, runs its calls
// in the filter, and resumes after the faulting instruction.
#include <windows.h>

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

namespace {

// Set before anything runs, so the offsets the filter's local time uses are this zone's: five
// hours behind UTC, four in summer. A POSIX rule, so no zone file is needed.
const bool zoneSet = setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1) == 0;

void (*insideFault)() = nullptr;

LONG WINAPI RunInsideTheFault(EXCEPTION_POINTERS* pointers) {
    insideFault();
    pointers->ContextRecord->Eip += 2;  // mov (%eax), %eax
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Returns errno as the resumed code finds it, having set it to kErrnoAtTheFault just before.
constexpr int kErrnoAtTheFault = 1234;

int InsideAFault(void (*calls)()) {
    insideFault = calls;
    LPTOP_LEVEL_EXCEPTION_FILTER replaced = SetUnhandledExceptionFilter(RunInsideTheFault);
    DWORD address = 0x10;
    errno = kErrnoAtTheFault;
    asm volatile("mov (%%eax), %%eax" : "+a"(address) : : "memory");
    const int resumedErrno = errno;
    SetUnhandledExceptionFilter(replaced);
    return resumedErrno;
}

struct ModuleAnswers {
    char executablePath[MAX_PATH];
    DWORD executablePathLength;
    HMODULE library;
    char libraryPath[MAX_PATH];
    HMODULE missing;
    MEMORY_BASIC_INFORMATION inLibrary;
    MEMORY_BASIC_INFORMATION inData;
};

int dataVariable;

ModuleAnswers AskAboutModules() {
    ModuleAnswers answers{};
    answers.executablePathLength = GetModuleFileNameA(nullptr, answers.executablePath, MAX_PATH);
    answers.library = GetModuleHandleA("libkxcompat.so");
    GetModuleFileNameA(answers.library, answers.libraryPath, MAX_PATH);
    answers.missing = GetModuleHandleA("NTDLL.DLL");
    VirtualQuery(reinterpret_cast<const void*>(&GetLocalTime), &answers.inLibrary,
                 sizeof answers.inLibrary);
    VirtualQuery(&dataVariable, &answers.inData, sizeof answers.inData);
    return answers;
}

ModuleAnswers answeredInside;

TEST(FaultCalls, ModulesAndRegionsAreFoundAsOutsideAFault) {
    const ModuleAnswers outside = AskAboutModules();
    InsideAFault([] { answeredInside = AskAboutModules(); });
    const ModuleAnswers& inside = answeredInside;
    ASSERT_NE(nullptr, outside.library);
    EXPECT_GT(outside.executablePathLength, 0u);
    EXPECT_EQ(inside.executablePathLength, outside.executablePathLength);
    EXPECT_STREQ(inside.executablePath, outside.executablePath);
    EXPECT_EQ(inside.library, outside.library);
    // The loader names a library by the path it found it at, the mappings by its real path.
    EXPECT_EQ(std::filesystem::canonical(inside.libraryPath),
              std::filesystem::canonical(outside.libraryPath));
    EXPECT_EQ(nullptr, inside.missing);
    const MEMORY_BASIC_INFORMATION* regions[][2] = {{&inside.inLibrary, &outside.inLibrary},
                                                    {&inside.inData, &outside.inData}};
    for (const auto& region : regions) {
        EXPECT_EQ(region[0]->AllocationBase, region[1]->AllocationBase);
        EXPECT_EQ(region[0]->BaseAddress, region[1]->BaseAddress);
        EXPECT_EQ(region[0]->Type, region[1]->Type);
        EXPECT_EQ(region[0]->Protect, region[1]->Protect);
    }
    EXPECT_EQ(outside.inLibrary.AllocationBase, outside.library);
    EXPECT_EQ(DWORD(MEM_IMAGE), outside.inLibrary.Type);
}

SYSTEMTIME timeInside;

auto Fields(const SYSTEMTIME& t) {
    return std::make_tuple(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

TEST(FaultCalls, LocalTimeIsTheZonesAsOutsideAFault) {
    ASSERT_TRUE(zoneSet);
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    InsideAFault([] { GetLocalTime(&timeInside); });
    GetLocalTime(&after);
    // Read between the two, to the second; a wrong offset is hours off.
    EXPECT_LE(Fields(before), Fields(timeInside));
    EXPECT_LE(Fields(timeInside), Fields(after));
    EXPECT_EQ(timeInside.wDayOfWeek,
              before.wDay == timeInside.wDay ? before.wDayOfWeek : after.wDayOfWeek);
}

namespace fs = std::filesystem;

fs::path reportFile;
constexpr char kText[] = "written inside a fault\n";

struct FileAnswers {
    bool opened;
    BOOL written;
    DWORD writtenBytes;
    BOOL closed;
    BOOL closedAgain;
    DWORD closedAgainError;
};
FileAnswers fileInside;

TEST(FaultCalls, AFileIsOpenedAppendedToAndClosedAsOutsideAFault) {
    reportFile = fs::temp_directory_path() / ("kx-fault-file-" + std::to_string(getpid()));
    { std::ofstream(reportFile) << "before\n"; }
    InsideAFault([] {
        HANDLE file = CreateFileA(reportFile.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_FLAG_WRITE_THROUGH, nullptr);
        fileInside.opened = file != INVALID_HANDLE_VALUE;
        SetFilePointer(file, 0, nullptr, FILE_END);
        fileInside.written =
            WriteFile(file, kText, sizeof kText - 1, &fileInside.writtenBytes, nullptr);
        fileInside.closed = CloseHandle(file);
        fileInside.closedAgain = CloseHandle(file);
        fileInside.closedAgainError = GetLastError();
    });
    std::stringstream text;
    text << std::ifstream(reportFile).rdbuf();
    fs::remove(reportFile);
    EXPECT_TRUE(fileInside.opened);
    EXPECT_TRUE(fileInside.written);
    EXPECT_EQ(fileInside.writtenBytes, sizeof kText - 1);
    EXPECT_TRUE(fileInside.closed);
    EXPECT_FALSE(fileInside.closedAgain);
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), fileInside.closedAgainError);
    EXPECT_EQ(text.str(), std::string("before\n") + kText);
}

// Files opened in a fault take from a small fixed set of handles: when it runs out the open
// fails as a full handle table does, and closed handles come back to it. A handle opened in a
// fault is a handle like any other once the fault is over.
constexpr int kMany = 64;
HANDLE heldInside[kMany];
int openedInside = 0, openedAgain = 0;
DWORD exhaustedError = 0;

int OpenUntilRefused() {
    int count = 0;
    while (count < kMany) {
        HANDLE file =
            CreateFileA(reportFile.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) break;
        heldInside[count++] = file;
    }
    exhaustedError = GetLastError();
    return count;
}

TEST(FaultCalls, TheHandlesForFilesOpenedInAFaultComeBackWhenClosed) {
    reportFile = fs::temp_directory_path() / ("kx-fault-files-" + std::to_string(getpid()));
    InsideAFault([] {
        openedInside = OpenUntilRefused();
        for (int i = 0; i < openedInside; ++i) CloseHandle(heldInside[i]);
        openedAgain = OpenUntilRefused();
    });
    EXPECT_GT(openedInside, 0);
    EXPECT_LT(openedInside, kMany);
    EXPECT_EQ(DWORD(ERROR_TOO_MANY_OPEN_FILES), exhaustedError);
    EXPECT_EQ(openedAgain, openedInside);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(heldInside[0], "x", 1, &written, nullptr));
    EXPECT_EQ(1u, written);
    for (int i = 0; i < openedAgain; ++i) EXPECT_TRUE(CloseHandle(heldInside[i]));
    EXPECT_EQ(1u, fs::file_size(reportFile));
    fs::remove(reportFile);
}

// The calls a report makes set errno, as system calls do; the code that the filter resumes
// finds its own errno as it left it.
TEST(FaultCalls, TheResumedCodeKeepsItsErrno) {
    EXPECT_EQ(kErrnoAtTheFault, InsideAFault([] {
                  CreateFileA("/nonexistent/kx-fault-file", GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
              }));
}

}  // namespace
