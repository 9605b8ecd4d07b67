#include <windows.h>

#include <errno.h>
#include <string.h>
#include <unistd.h>

// write(2) only: the crash filter sends its text from a signal handler.
extern "C" void WINAPI OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}
