// Runs the built kxctl as a child process with a deadline, capturing what it prints.
#ifndef KXCTL_TESTS_RUN_KXCTL_H
#define KXCTL_TESTS_RUN_KXCTL_H

#include <string>
#include <vector>

struct KxctlRun {
    int exitCode = -1;  // -1 when it did not exit by itself
    bool timedOut = false;
    std::string out;
    std::string err;
};

// A run past the deadline is killed and reported as timed out, so a hang fails the test.
KxctlRun RunKxctl(const std::vector<std::string>& args, int timeoutSeconds = 60);

#endif
