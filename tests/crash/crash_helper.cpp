// A host process for the end-to-end test: installs the crash reporter and writes through a
// bad pointer. "handled": a filter installed before the reporter answers
// EXCEPTION_EXECUTE_HANDLER, so the process ends with the exception code as its status.
#include "crash/crash_reporter.h"

#include <string.h>

namespace {

LONG WINAPI ExecuteHandler(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

__attribute__((noinline)) void WriteThroughBadPointer(int* volatile target) {
    *target = 0x5A;
}

__attribute__((noinline)) void Crash() {
    WriteThroughBadPointer(reinterpret_cast<int*>(0x10));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "handled") == 0) SetUnhandledExceptionFilter(ExecuteHandler);
    kx::InstallCrashReporter();
    Crash();
    return 0;
}
