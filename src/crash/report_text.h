// The text of the report section being formatted: fixed storage, filled line by line.
#pragma once

#include <windows.h>

namespace kx {

constexpr DWORD kReportTextBytes = 5000;

// Formats with wvsprintfA and appends the result. Text that does not fit is dropped from the
// first line that does not fit on, so the section ends with a whole line.
void ReportPrintf(const char* format, ...);

// Whether a line has been dropped for want of room: nothing more will be kept.
bool ReportTextFull();

void ClearReportText();
const char* ReportText();
DWORD ReportTextLength();

}  // namespace kx
