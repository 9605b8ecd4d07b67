/*
 * FormatMessageA produces no text: it returns 0 for every call, leaves the buffer alone and picks
 * the last error from the flags.
 */
#include <windows.h>

extern "C" DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID /*source*/, DWORD /*messageId*/,
                                       DWORD /*languageId*/, LPSTR /*buffer*/, DWORD /*size*/,
                                       va_list* /*arguments*/) {
    const DWORD tableSources = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM;
    SetLastError((flags & tableSources) ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return 0;
}
