// The thread id is asked of the kernel once per thread, so a forked child must not keep its
// parent thread's.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <thread>

namespace {

DWORD KernelThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}

TEST(ThreadId, IsTheKernelsOnEveryThreadAndInAForkedChild) {
    EXPECT_EQ(KernelThreadId(), GetCurrentThreadId());
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
    DWORD other = 0, otherKernel = 0;
    std::thread([&] {
        other = GetCurrentThreadId();
        otherKernel = KernelThreadId();
    }).join();
    EXPECT_EQ(otherKernel, other);
    EXPECT_NE(GetCurrentThreadId(), other);

    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) _exit(GetCurrentThreadId() == KernelThreadId() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept its parent's id";
}

}  // namespace
