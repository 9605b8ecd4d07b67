// The module's unhandled-exception filter. Install at process attach, before anything else;
// remove at process detach, last.
#pragma once

#include <windows.h>

namespace kx {

// Installing arms the reporter: the next unhandled exception writes a report.
void InstallCrashReporter();

// Puts the replaced filter back, unless another component installed its own since.
void RemoveCrashReporter();

// Writes a report on its first entry only; returns the replaced filter's answer, or
// EXCEPTION_CONTINUE_SEARCH when there was none. A later entry writes nothing, puts the
// replaced filter back and answers EXCEPTION_CONTINUE_SEARCH.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers);

}  // namespace kx
