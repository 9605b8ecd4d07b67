// On Windows a stack overflow leaves too little stack for a report: it runs on a thread of its own.
#include "crash/report_room.h"

namespace kx {

namespace {

constexpr SIZE_T kReportStackBytes = 64 * 1024;
constexpr DWORD kReportWaitMilliseconds = 5000;

struct ReportJob {
    ReportWriter write;
    EXCEPTION_POINTERS* pointers;
};

DWORD WINAPI RunReportJob(LPVOID parameter) {
    const ReportJob* job = static_cast<const ReportJob*>(parameter);
    job->write(job->pointers);
    return 0;
}

}  // namespace

void WriteWithRoom(ReportWriter write, EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
        write(pointers);
        return;
    }
    // Only the first fault writes a report, so one job serves; it outlives a wait that ends
    // before the report does.
    static ReportJob job;
    job = ReportJob{write, pointers};
    HANDLE thread = CreateThread(nullptr, kReportStackBytes, RunReportJob, &job, 0, nullptr);
    if (!thread) {
        write(pointers);
        return;
    }
    WaitForSingleObject(thread, kReportWaitMilliseconds);
    CloseHandle(thread);
}

}  // namespace kx
