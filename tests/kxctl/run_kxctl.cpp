/*
 * Spawns kxctl with both output streams on pipes, collects them until both close or the deadline
 * passes, then reaps the child and reports how it ended.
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

// A monotonic clock keeps changes of the system time from moving the deadline.
long long NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

}  // namespace

KxctlRun RunKxctl(const std::vector<std::string>& args, int timeoutSeconds) {
    KxctlRun run;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 on 1
    // and 2 stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> argvStrings{KXCTL_PATH};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argvStrings) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawn(&pid, KXCTL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }

    const long long deadline = NowMs() + timeoutSeconds * 1000LL;
    // Both pipes are drained together, since a child blocked on a full stderr pipe would never
    // finish its stdout.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        long long left = deadline - NowMs();
        if (left <= 0) {
            run.timedOut = true;
            break;
        }
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(fds, 2, int(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Killing comes before waitpid, which would otherwise wait for the hung child.
    if (run.timedOut) kill(pid, SIGKILL);
    for (pollfd& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal keeps the exit code -1.
    if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}
