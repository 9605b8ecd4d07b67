// Reads the version resource of each image named on the command line, as Explorer's
// properties page does, and prints "FILE: ORIGINAL-NAME FILE-VERSION PRODUCT-VERSION
// A.B.C.D" (the last from the fixed part) or why it has none.
#include <windows.h>

#include <stdio.h>

#include <vector>

namespace {

const char* StringOf(std::vector<char>& info, const char* name) {
    char path[64];
    wsprintfA(path, "\\StringFileInfo\\040904B0\\%s", name);
    void* value = nullptr;
    UINT length = 0;
    return VerQueryValueA(info.data(), path, &value, &length) && length
               ? static_cast<const char*>(value)
               : "(none)";
}

int Show(const char* file) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    if (!size) {
        printf("%s: no version resource (error %lu)\n", file, GetLastError());
        return 1;
    }
    std::vector<char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(file, 0, size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed || fixed->dwSignature != 0xFEEF04BD) {
        printf("%s: unreadable version resource\n", file);
        return 1;
    }
    printf("%s: %s %s %s %u.%u.%u.%u\n", file, StringOf(info, "OriginalFilename"),
           StringOf(info, "FileVersion"), StringOf(info, "ProductVersion"),
           unsigned(HIWORD(fixed->dwFileVersionMS)), unsigned(LOWORD(fixed->dwFileVersionMS)),
           unsigned(HIWORD(fixed->dwFileVersionLS)), unsigned(LOWORD(fixed->dwFileVersionLS)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int failed = 0;
    for (int i = 1; i < argc; ++i) failed |= Show(argv[i]);
    return failed;
}
