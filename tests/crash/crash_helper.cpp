// A host process for the end-to-end test: installs the crash reporter and faults, in the way
// its one argument names (none: a write through a bad pointer on the main thread).
//   handled          a filter installed before the reporter answers EXCEPTION_EXECUTE_HANDLER,
//                    so the process ends with the exception code as its status
//   threads          eight threads write through bad pointers at the same moment
//   overflow-thread  a CreateThread thread overflows its stack
//   overflow-client  a thread of the host's own (pthreads) overflows its stack, having asked
//                    for a signal stack
//   chain            the fault's frame pointer starts a 16 MiB chain of ascending frames
#include "crash/crash_reporter.h"

#include <kxthread.h>
#include <string.h>
#include <sys/mman.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

LONG WINAPI ExecuteHandler(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

__attribute__((noinline)) void WriteThroughBadPointer(int* volatile target) {
    *target = 0x5A;
}

__attribute__((noinline)) void Crash() {
    WriteThroughBadPointer(reinterpret_cast<int*>(0x10));
}

void FaultOnEightThreadsAtOnce() {
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&ready] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            Crash();
        });
    }
    for (std::thread& thread : threads) thread.join();
}

__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[256];
    frame[0] = char(depth);
    if (depth < 0) return 0;  // never: the stack runs out first
    return Recurse(depth + 1) + frame[0];
}

DWORD WINAPI OverflowThread(LPVOID) {
    return DWORD(Recurse(0));
}

void OverflowOnCreateThread() {
    HANDLE thread = CreateThread(nullptr, 4096, OverflowThread, nullptr, 0, nullptr);
    if (thread) WaitForSingleObject(thread, INFINITE);
}

void OverflowOnOwnThread() {
    std::thread([] {
        KxInstallSignalStack();
        Recurse(0);
    }).join();
}

// Frames every 8 bytes, each linked to the next and returning into this host, so every one of
// them is a frame the walk could look up.
void FaultAtTheEndOfALongChain() {
    constexpr size_t kChainBytes = 16 << 20;
    void* memory =
        mmap(nullptr, kChainBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    DWORD* words = static_cast<DWORD*>(memory);
    const DWORD returnAddress = DWORD(reinterpret_cast<UINT_PTR>(&Crash));
    for (size_t i = 0; i + 2 < kChainBytes / 4; i += 2) {
        words[i] = DWORD(reinterpret_cast<UINT_PTR>(&words[i + 2]));
        words[i + 1] = returnAddress;
    }
    // Never returns: the store faults with the chain as the frame.
    asm volatile("mov %0, %%ebp\n\tmovl $0x5A, 0x10" : : "r"(words) : "memory");
}

struct Mode {
    const char* name;
    void (*run)();
};

constexpr Mode kModes[] = {
    {"threads", FaultOnEightThreadsAtOnce},
    {"overflow-thread", OverflowOnCreateThread},
    {"overflow-client", OverflowOnOwnThread},
    {"chain", FaultAtTheEndOfALongChain},
};

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "handled") == 0) SetUnhandledExceptionFilter(ExecuteHandler);
    kx::InstallCrashReporter();
    for (const Mode& m : kModes) {
        if (strcmp(mode, m.name) == 0) m.run();
    }
    Crash();
    return 0;
}
