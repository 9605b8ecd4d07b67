#include <windows.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Text for a debugger goes nowhere unless the host asks for it on its stderr
// (KX_DEBUG_OUTPUT=stderr): a user reading a program's stderr never sees it otherwise, as on
// Windows without a debugger attached. Read once at load: the crash filter calls in from a
// signal handler, where the environment is not to be searched.
const bool kToStderr = [] {
    const char* where = getenv("KX_DEBUG_OUTPUT");
    return where && strcmp(where, "stderr") == 0;
}();

}  // namespace

// write(2) only: the crash filter sends its text from a signal handler.
extern "C" void WINAPI OutputDebugStringA(LPCSTR text) {
    if (!text || !kToStderr) return;
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}
