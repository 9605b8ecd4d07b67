/*
 * Spawns the tool with its stdout and stderr on two pipes and drains both from one poll loop, so
 * the child does not block on one full pipe while the other is read. Waiting for a text and
 * finishing share that loop and the captured result. Finishing also reaps the child and resets the
 * pid to -1, after which signalling does nothing.
 */
#include "run_kxctl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

long long NowMs() {
    // A monotonic clock keeps deadlines steady when the wall clock is set.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

}  // namespace

KxctlChild::KxctlChild(const std::vector<std::string>& args, const std::string& stdoutFile) {
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps these descriptors out of the child; the copies made by dup2 as 1 and 2
    // lose the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFile.empty()) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    } else {
        // There is no O_CREAT, so the file must exist. The stdout pipe then has no writer in the
        // child and soon reads as ended.
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> argvStrings{KXCTL_PATH};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argvStrings) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, KXCTL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or its reads would not see end of file when the child
    // exits.
    close(outPipe[1]);
    close(errPipe[1]);
    fds_[0] = outPipe[0];
    fds_[1] = errPipe[0];
    if (spawned != 0) pid_ = -1;
}

KxctlChild::~KxctlChild() {
    // A zero timeout skips reading: a child with open pipes is killed, then reaped.
    if (pid_ > 0) Finish(0);
    for (int fd : fds_) {
        if (fd >= 0) close(fd);
    }
}

bool KxctlChild::Read(long long deadline) {
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    std::string* sinks[2] = {&run_.out, &run_.err};
    if (fds_[0] < 0 && fds_[1] < 0) return false;
    long long left = deadline - NowMs();
    // A timeout also answers true; the callers check the deadline themselves.
    if (poll(fds, 2, int(left > 0 ? left : 0)) <= 0) return true;
    for (int i = 0; i < 2; ++i) {
        // A closed writer may raise POLLHUP without POLLIN, so it must lead to the read that
        // returns 0 and closes this end.
        if (fds_[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        ssize_t n = read(fds_[i], buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, size_t(n));
        } else {
            close(fds_[i]);
            fds_[i] = -1;
        }
    }
    return true;
}

bool KxctlChild::WaitForOutput(const std::string& text, int timeoutSeconds) {
    const long long deadline = NowMs() + timeoutSeconds * 1000LL;
    while (run_.out.find(text) == std::string::npos) {
        // Read reports the closed pipes one call late, so text in the last chunk is still
        // searched.
        if (NowMs() >= deadline || !Read(deadline)) return false;
    }
    return true;
}

void KxctlChild::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

KxctlRun KxctlChild::Finish(int timeoutSeconds) {
    const long long deadline = NowMs() + timeoutSeconds * 1000LL;
    while (NowMs() < deadline && Read(deadline)) {
    }
    run_.timedOut = fds_[0] >= 0 || fds_[1] >= 0;
    if (pid_ <= 0) return run_;
    if (run_.timedOut) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!run_.timedOut && WIFEXITED(status)) run_.exitCode = WEXITSTATUS(status);
    return run_;
}

KxctlRun RunKxctl(const std::vector<std::string>& args, int timeoutSeconds,
                  const std::string& stdoutFile) {
    return KxctlChild(args, stdoutFile).Finish(timeoutSeconds);
}
