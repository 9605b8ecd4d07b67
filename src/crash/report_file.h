// Where the report goes: beside the host executable, named after it with the extension "RPT".
#pragma once

#include <windows.h>

namespace kx {

// The report path for an executable path: the file name's extension becomes "RPT", a name
// without one gets ".RPT" appended; a dot in a directory name is no extension. Both "\" and
// "/" separate directories. False when the result would not fit in MAX_PATH characters.
bool MakeReportPath(const char* executablePath, char (&reportPath)[MAX_PATH]);

// Opens the host executable's report for appending (write-through); INVALID_HANDLE_VALUE when
// there is none to open.
HANDLE OpenReportFile();

}  // namespace kx
