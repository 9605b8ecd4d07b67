// A Windows host of the real kestrix.dll, run under Wine by scripts/wine-check: it loads the
// module (which installs its crash reporter) and overflows the stack of a thread made the way
// the callback manager makes its worker, CreateThread with a 4096-byte stack. The guard page
// below the stack turns the overflow into STACK_OVERFLOW, and the report must still be whole.
//   overflow_client DLL
#include <windows.h>
#include <stdio.h>

namespace {

constexpr SIZE_T kWorkerStackBytes = 4096;

__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[256];
    frame[0] = char(depth);
    if (depth < 0) return 0;  // never: the stack runs out first
    return Recurse(depth + 1) + frame[0];
}

DWORD WINAPI Overflow(LPVOID) {
    return DWORD(Recurse(0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: overflow_client DLL\n");
        return 2;
    }
    if (!LoadLibraryA(argv[1])) return 2;
    HANDLE thread = CreateThread(nullptr, kWorkerStackBytes, Overflow, nullptr, 0, nullptr);
    if (!thread) return 2;
    WaitForSingleObject(thread, INFINITE);
    return 0;
}
