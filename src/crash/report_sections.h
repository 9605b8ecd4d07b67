// The two sections of a report, formatted into the report text (report_text.h).
#pragma once

#include <windows.h>

namespace kx {

// The separator line, the exception code and name, the fault address and the registers.
void WriteExceptionSection(const EXCEPTION_POINTERS* pointers);

// The call stack: the faulting frame, then the frame-pointer chain while it ascends in
// aligned, writable memory, until the report text is full or a fixed number of frames.
void WriteCallStack(const CONTEXT* context);

// The name of a known code, else the system's message text for it (process-wide storage).
const char* ExceptionCodeName(DWORD code);

}  // namespace kx
