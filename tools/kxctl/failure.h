// The one way a command gives up: a message for the single line kxctl prints on stderr.
#ifndef KXCTL_FAILURE_H
#define KXCTL_FAILURE_H

#include <stdexcept>
#include <string>

namespace kxctl {

enum ExitCode { kExitOk = 0, kExitError = 1, kExitUsage = 2, kExitMethodFailed = 3 };

struct Failure : std::runtime_error {
    Failure(std::string message, ExitCode code = kExitError)
        : std::runtime_error(std::move(message)), code(code) {}
    ExitCode code;
};

// Bad input from the command line.
inline Failure UsageError(std::string message) {
    return Failure(std::move(message), kExitUsage);
}

}  // namespace kxctl

#endif
