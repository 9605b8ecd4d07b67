#include "callback/worker_thread.h"

namespace kx {
namespace {
// A cancel finds nothing while the worker is between fetches; it is tried again until the
// worker has ended.
constexpr DWORD kCancelRetryMs = 20;
}  // namespace

void WorkerThread::Await(bool cancel) const {
    if (!handle_ || !WorkerWaitsAllowed()) return;
    if (!cancel) {
        WaitForSingleObject(handle_, INFINITE);
        return;
    }
    while (WaitForSingleObject(handle_, kCancelRetryMs) == WAIT_TIMEOUT) {
        CancelSynchronousIo(handle_);
    }
}

void WorkerThread::Close() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
    id_ = 0;
}

}  // namespace kx
