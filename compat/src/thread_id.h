// The calling thread's id, asked of the kernel once per thread: the layer's own callers (the
// mutexes, on every take and give-up) read it without a call.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <windows.h>

namespace kxcompat {

// 0 until asked; a forked child's one thread has a new id, so the fork forgets it.
extern __thread DWORD cachedThreadId __attribute__((tls_model("initial-exec")));

inline DWORD CurrentThreadId() {
    DWORD id = cachedThreadId;
    if (id == 0) cachedThreadId = id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

}  // namespace kxcompat
