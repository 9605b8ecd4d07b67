#include "output.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "failure.h"

namespace kxctl {
namespace {

std::atomic<int> firstError{0};  // an errno; EIO when stdio gave none

void Fail() {
    int error = errno ? errno : EIO;
    int none = 0;
    firstError.compare_exchange_strong(none, error);
}

}  // namespace

bool WriteOut(const char* data, size_t size) {
    if (firstError.load(std::memory_order_relaxed)) return false;
    errno = 0;
    if (size && fwrite(data, 1, size, stdout) != size) Fail();
    return !firstError.load(std::memory_order_relaxed);
}

std::string OutputError() {
    int error = firstError.load();
    return error ? strerror(error) : "";
}

void FinishOutput() {
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) Fail();
    if (int error = firstError.load()) {
        throw Failure(std::string("writing standard output: ") + strerror(error));
    }
}

}  // namespace kxctl
