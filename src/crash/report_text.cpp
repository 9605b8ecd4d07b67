/*
 * Collects formatted report lines in one fixed, process-wide buffer, so adding text allocates
 * nothing. Once a line does not fit, the buffer refuses further text until it is cleared. The
 * bytes carry no guaranteed terminator, so readers must go by the length.
 */
#include "crash/report_text.h"

#include <stdarg.h>
#include <string.h>

namespace kx {
namespace {

constexpr int kFormatLimit = 1024;  // wvsprintfA never writes more, terminator included

struct SectionText {
    char bytes[kReportTextBytes];
    DWORD length;
    bool full;  // a line was dropped; later ones are too, so no line goes missing in between
};

SectionText reportText;

void AppendWholeLines(const char* text, DWORD length) {
    while (length > 0 && !reportText.full) {
        const char* newline = static_cast<const char*>(memchr(text, '\n', length));
        DWORD line = newline ? DWORD(newline - text) + 1 : length;
        // Compares with the room left, which cannot wrap because length never passes the capacity.
        // With 4990 bytes used, a 10-byte line fits and an 11-byte one sets full.
        if (line > kReportTextBytes - reportText.length) {
            reportText.full = true;
            return;
        }
        memcpy(reportText.bytes + reportText.length, text, line);
        reportText.length += line;
        text += line;
        length -= line;
    }
}

}  // namespace

void ReportPrintf(const char* format, ...) {
    char formatted[kFormatLimit];
    va_list values;
    va_start(values, format);
    int length = wvsprintfA(formatted, format, values);
    va_end(values);
    if (length > 0) AppendWholeLines(formatted, DWORD(length));
}

bool ReportTextFull() {
    return reportText.full;
}

void ClearReportText() {
    // Resets full along with the length, so the next section can be added.
    memset(&reportText, 0, sizeof reportText);
}

const char* ReportText() {
    return reportText.bytes;
}

DWORD ReportTextLength() {
    return reportText.length;
}

}  // namespace kx
