#include "crash/crash_reporter.h"

#include <atomic>

#include "callback/get_callback_manager.h"
#include "crash/report_file.h"
#include "crash/report_room.h"
#include "crash/report_sections.h"
#include "crash/report_text.h"
#include "proxy/leak_sweep.h"
#include "proxy/proxy_table.h"

namespace kx {
namespace {

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
std::atomic<LONG> entryCount{0};
DWORD sweepDone = 0;

// The thread that writes the report, and whether it has finished. Faulting threads only read
// and write these with atomic operations and wait by sleeping: nothing a fault could leave held.
std::atomic<DWORD> reportWriter{0};
std::atomic<bool> reportDone{false};

// A thread that faults while the report is written waits at most this long (polls x sleep),
// so a writer that hangs cannot keep a dying process alive.
constexpr DWORD kReportWaitPolls = 500;
constexpr DWORD kReportPollMilliseconds = 10;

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

void WriteReport(EXCEPTION_POINTERS* pointers) {
    // Whichever thread writes: a fault inside the report must not wait for the report.
    reportWriter.store(GetCurrentThreadId());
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
}

// Another thread's exception ending the process now would cut its report short.
void AwaitReport() {
    for (DWORD poll = 0; poll < kReportWaitPolls; ++poll) {
        if (reportDone.load()) return;
        Sleep(kReportPollMilliseconds);
    }
}

}  // namespace

void InstallCrashReporter() {
    entryCount.store(0);
    sweepDone = 0;
    reportWriter.store(0);
    reportDone.store(false);
    // Made now, so that the filter's sweep need not allocate them.
    BuildShardLocks();
    CallbackManagerLock();
    LPTOP_LEVEL_EXCEPTION_FILTER replaced = SetUnhandledExceptionFilter(CrashFilter);
    // Installing twice must not make the filter its own predecessor.
    if (replaced != CrashFilter) previousFilter = replaced;
}

void RemoveCrashReporter() {
    LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(previousFilter);
    if (current != CrashFilter) SetUnhandledExceptionFilter(current);
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
    const DWORD self = GetCurrentThreadId();
    // Only the first entry reports. A later one hands the process back to the replaced filter:
    // at once when the fault is inside this report, else once the report is written.
    if (entryCount.fetch_add(1) > 0) {
        if (reportWriter.load() != self) AwaitReport();
        SetUnhandledExceptionFilter(previousFilter);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    reportWriter.store(self);
    WriteWithRoom(WriteReport, pointers);
    reportDone.store(true);

    if (!sweepDone) {
        ReleaseLeakedProxies();
        sweepDone = 1;
    }
    return previousFilter ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace kx
