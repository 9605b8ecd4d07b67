#include "crash/crash_reporter.h"

#include "crash/report_file.h"
#include "crash/report_sections.h"
#include "crash/report_text.h"
#include "proxy/leak_sweep.h"

namespace kx {
namespace {

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
LONG volatile entryCount = 0;
DWORD sweepDone = 0;

constexpr char kDebuggerText[] = "IMAGEHLP.DLL or its exported procs not found";

void WriteDateLine() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    ReportPrintf("%02u/%02u/%02u %02u:%02u:%02u\n", now.wMonth, now.wDay, now.wYear % 100,
                 now.wHour, now.wMinute, now.wSecond);
}

void WriteReportText(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, ReportText(), ReportTextLength(), &written, nullptr);
}

}  // namespace

void InstallCrashReporter() {
    entryCount = 0;
    sweepDone = 0;
    LPTOP_LEVEL_EXCEPTION_FILTER replaced = SetUnhandledExceptionFilter(CrashFilter);
    // Installing twice must not make the filter its own predecessor.
    if (replaced != CrashFilter) previousFilter = replaced;
}

void RemoveCrashReporter() {
    LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(previousFilter);
    if (current != CrashFilter) SetUnhandledExceptionFilter(current);
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
    // Only the first entry reports; a later one (another thread, or a fault inside this
    // report) hands the process back to the replaced filter.
    if (InterlockedIncrement(&entryCount) > 1) {
        SetUnhandledExceptionFilter(previousFilter);
        return EXCEPTION_CONTINUE_SEARCH;
    }

    ClearReportText();
    WriteDateLine();
    WriteExceptionSection(pointers);
    HANDLE file = OpenReportFile();
    WriteReportText(file);

    ClearReportText();
    OutputDebugStringA(kDebuggerText);
    WriteCallStack(pointers->ContextRecord);
    WriteReportText(file);
    // Closed at once: the process may go on for a while (a debugger, an error dialog), and
    // the report should be readable meanwhile.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);

    if (!sweepDone) {
        ReleaseLeakedProxies();
        sweepDone = 1;
    }
    return previousFilter ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace kx
