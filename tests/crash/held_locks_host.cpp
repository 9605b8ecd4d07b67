// A host that installs the crash reporter and faults on its main thread while the process is
// in a state that a report must get through: its one argument names which.
//   allocation         any allocation or free once the fault is raised ends the process with
//                      kAllocatedAfterTheFault
//   time-zone-lock     a thread is inside tzset, holding the C library's time zone lock while
//                      it opens a zone file that is a FIFO with no writer
//   loader-lock        a thread is inside dl_iterate_phdr's callback, holding the loader's lock
//   handle-table-lock  a thread's allocation under the handle table's lock never returns
//   device-lock        a thread's allocation under the attached devices' lock never returns
// Nothing of this lets go, so a report that needs any of it never ends. The allocator is
// replaced for the whole process, which a sanitizer's own allocator rules out: there the modes
// that need it end with kUnsupported.
#include "crash/crash_reporter.h"

#include <errno.h>
#include <kxdevice.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <link.h>
#include <thread>

namespace {

constexpr int kAllocatedAfterTheFault = 3;
constexpr int kNotHeld = 4;
constexpr int kUnsupported = 5;

std::atomic<bool> allocationsEnd{false};
std::atomic<bool> held{false};
thread_local bool blockNextAllocation = false;

[[noreturn]] void BlockForever() {
    held = true;
    for (;;) pause();
}

__attribute__((noinline)) void Crash() {
    int* volatile target = reinterpret_cast<int*>(0x10);
    *target = 0x5A;
}

// Whether the thread is blocked in an open of a file (its system call, as the kernel reports
// it, starts with the call's number).
bool BlockedInOpen(long thread) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%ld/syscall", thread);
    FILE* file = fopen(path, "r");
    if (!file) return false;
    long number = -1;
    int fields = fscanf(file, "%ld", &number);
    fclose(file);
    return fields == 1 && (number == SYS_openat || number == SYS_open);
}

bool AwaitHeld(long thread) {
    for (int poll = 0; poll < 5000; ++poll) {
        if (thread ? BlockedInOpen(thread) : held.load()) return true;
        usleep(1000);
    }
    return false;
}

// The zone file is named by its full path: a relative one would be looked for among the
// system's zones.
void HoldTheTimeZoneLock() {
    static char zoneFile[4096];
    const ssize_t length = readlink("/proc/self/exe", zoneFile, sizeof zoneFile - 8);
    if (length <= 0) _exit(kNotHeld);
    memcpy(zoneFile + length, ".zone", sizeof ".zone");
    if (mkfifo(zoneFile, 0600) != 0) _exit(kNotHeld);
    std::atomic<long> thread{0};
    std::thread([&thread] {
        thread = syscall(SYS_gettid);
        setenv("TZ", zoneFile, 1);
        tzset();
    }).detach();
    while (!thread.load()) usleep(1000);
    if (!AwaitHeld(thread.load())) _exit(kNotHeld);
}

void HoldTheLoaderLock() {
    std::thread([] {
        dl_iterate_phdr([](dl_phdr_info*, size_t, void*) -> int { BlockForever(); }, nullptr);
    }).detach();
    if (!AwaitHeld(0)) _exit(kNotHeld);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAllocatorReplaced = false;
#else
constexpr bool kAllocatorReplaced = true;
#endif

// The handle table takes its lock to put a closed slot on its free list; the process's first
// close grows that list.
void HoldTheHandleTableLock() {
    std::thread([] {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
        blockNextAllocation = true;
        CloseHandle(mutex);
    }).detach();
    if (!AwaitHeld(0)) _exit(kNotHeld);
}

constexpr KxDeviceOps kNoDevice = {
    [](void*) -> void* { return nullptr; },
    [](void*, void*) {},
    [](void*, void*, DWORD, const void*, DWORD, void*, DWORD, DWORD*) -> BOOL { return FALSE; },
};

// Attaching records the device under the list's lock; a detach of nothing makes that lock and
// the list first, so the next allocation is the record's.
void HoldTheDeviceLock() {
    std::thread([] {
        KxDetachDevice("\\\\.\\nothing");
        blockNextAllocation = true;
        KxAttachDevice("\\\\.\\held", &kNoDevice, nullptr);
    }).detach();
    if (!AwaitHeld(0)) _exit(kNotHeld);
}

void EndAllocations() {
    allocationsEnd = true;
}

struct Mode {
    const char* name;
    bool needsAllocator;
    void (*prepare)();
};

const Mode kModes[] = {
    {"allocation", true, EndAllocations},      {"time-zone-lock", false, HoldTheTimeZoneLock},
    {"loader-lock", false, HoldTheLoaderLock}, {"handle-table-lock", true, HoldTheHandleTableLock},
    {"device-lock", true, HoldTheDeviceLock},
};

#if !defined(__SANITIZE_ADDRESS__)
void BeforeAllocation() {
    if (blockNextAllocation) BlockForever();
    if (allocationsEnd.load()) {
        static const char kText[] = "an allocation after the fault\n";
        (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
        _exit(kAllocatedAfterTheFault);
    }
}
#endif

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* memory, size_t bytes);
void* __libc_memalign(size_t alignment, size_t bytes);
void __libc_free(void* memory);

void* malloc(size_t bytes) {
    BeforeAllocation();
    return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t bytes) {
    BeforeAllocation();
    return __libc_calloc(count, bytes);
}
void* realloc(void* memory, size_t bytes) {
    BeforeAllocation();
    return __libc_realloc(memory, bytes);
}
void* memalign(size_t alignment, size_t bytes) {
    BeforeAllocation();
    return __libc_memalign(alignment, bytes);
}
void* aligned_alloc(size_t alignment, size_t bytes) {
    return memalign(alignment, bytes);
}
int posix_memalign(void** memory, size_t alignment, size_t bytes) {
    *memory = memalign(alignment, bytes);
    return *memory ? 0 : ENOMEM;
}
void free(void* memory) {
    BeforeAllocation();
    __libc_free(memory);
}
}
#endif

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "";
    for (const Mode& mode : kModes) {
        if (strcmp(name, mode.name) != 0) continue;
        if (mode.needsAllocator && !kAllocatorReplaced) return kUnsupported;
        kx::InstallCrashReporter();
        mode.prepare();
        Crash();
    }
    return EXIT_FAILURE;
}
