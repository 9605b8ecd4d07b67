// Runs the built kxctl as a child process with a deadline, capturing what it prints.
#ifndef KXCTL_TESTS_RUN_KXCTL_H
#define KXCTL_TESTS_RUN_KXCTL_H

#include <sys/types.h>

#include <string>
#include <vector>

struct KxctlRun {
    int exitCode = -1;  // -1 when it did not exit by itself
    bool timedOut = false;
    std::string out;
    std::string err;
};

// A run past the deadline is killed and reported as timed out, so a hang fails the test.
// `stdoutFile`: where its standard output goes instead of `out` (e.g. /dev/full).
KxctlRun RunKxctl(const std::vector<std::string>& args, int timeoutSeconds = 60,
                  const std::string& stdoutFile = "");

// A kxctl still running, for what is done to it while it runs (signals).
class KxctlChild {
  public:
    explicit KxctlChild(const std::vector<std::string>& args, const std::string& stdoutFile = "");
    ~KxctlChild();
    KxctlChild(const KxctlChild&) = delete;
    KxctlChild& operator=(const KxctlChild&) = delete;

    // Reads its output until `text` has appeared on stdout; false when it did not within the
    // deadline or the child ended first.
    bool WaitForOutput(const std::string& text, int timeoutSeconds);
    void Signal(int signal);
    // Waits for its exit (killing it past the deadline) and answers everything it printed.
    KxctlRun Finish(int timeoutSeconds);

  private:
    // Reads what is ready until `deadline` (ms, monotonic); false when both pipes closed.
    bool Read(long long deadline);

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    KxctlRun run_;
};

#endif
