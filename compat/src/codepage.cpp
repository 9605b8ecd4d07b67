/*
 * Narrows wide text to bytes one unit at a time: ASCII passes through and anything else becomes a
 * single fallback character, whichever code page is asked for.
 */
#include <windows.h>

// Counts in characters include the terminator when wideChars is -1, as on Windows; multiBytes
// 0 asks for the length needed.
extern "C" int WINAPI WideCharToMultiByte(UINT /*codePage*/, DWORD /*flags*/, LPCWSTR wide,
                                          int wideChars, LPSTR multi, int multiBytes,
                                          LPCSTR defaultChar, LPBOOL usedDefault) {
    if (!wide || wideChars == 0 || multiBytes < 0 || (multiBytes > 0 && !multi)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int count = wideChars;
    if (count < 0) {
        count = 0;
        while (wide[count]) ++count;
        ++count;
    }
    if (usedDefault) *usedDefault = FALSE;
    if (multiBytes == 0) return count;
    // Checked before the loop, so a short buffer is left untouched: "abc" with wideChars -1 counts
    // 4 and fails against 3 bytes.
    if (count > multiBytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    char fallback = defaultChar ? *defaultChar : '?';
    for (int i = 0; i < count; ++i) {
        bool ascii = wide[i] < 0x80;
        multi[i] = ascii ? char(wide[i]) : fallback;
        if (!ascii && usedDefault) *usedDefault = TRUE;
    }
    return count;
}
