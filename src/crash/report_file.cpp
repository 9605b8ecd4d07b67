#include "crash/report_file.h"

#include <string.h>

namespace kx {
namespace {

char reportPath[MAX_PATH];

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? char(*a - 'a' + 'A') : *a;
        char y = (*b >= 'a' && *b <= 'z') ? char(*b - 'a' + 'A') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

bool MakeReportPath(const char* executablePath, char (&path)[MAX_PATH]) {
    size_t length = strlen(executablePath);
    size_t nameStart = length;
    while (nameStart > 0 && !IsSeparator(executablePath[nameStart - 1])) --nameStart;
    // A leading dot names a hidden file; it starts no extension.
    const char* dot = strrchr(executablePath + nameStart, '.');
    size_t stem = dot && dot > executablePath + nameStart ? size_t(dot - executablePath) : length;
    if (stem + sizeof ".RPT" > MAX_PATH) return false;
    memcpy(path, executablePath, stem);
    memcpy(path + stem, ".RPT", sizeof ".RPT");
    // An executable that is itself named *.RPT keeps its own bytes: its report goes next to it.
    if (SameName(path, executablePath)) {
        if (length + sizeof ".RPT" > MAX_PATH) return false;
        memcpy(path, executablePath, length);
        memcpy(path + length, ".RPT", sizeof ".RPT");
    }
    return true;
}

HANDLE OpenReportFile() {
    char executable[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, executable, MAX_PATH);
    // A cut path names some other file.
    if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
    if (!MakeReportPath(executable, reportPath)) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileA(reportPath, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file != INVALID_HANDLE_VALUE) SetFilePointer(file, 0, nullptr, FILE_END);
    return file;
}

}  // namespace kx
