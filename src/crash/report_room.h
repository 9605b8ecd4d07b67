// Where the report is written: on the faulting thread, unless that thread has no stack left.
#pragma once

#include <windows.h>

namespace kx {

using ReportWriter = void (*)(EXCEPTION_POINTERS* pointers);

// Runs write(pointers) on a stack with room for it and returns once it has run, or once a
// bounded wait for it is over. On Windows a stack overflow leaves the faulting thread about a
// page of stack, less than a report takes, so there write runs on a thread of its own; on
// POSIX hosts the filter already runs on a signal stack of its own.
void WriteWithRoom(ReportWriter write, EXCEPTION_POINTERS* pointers);

}  // namespace kx
