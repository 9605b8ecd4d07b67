#include "callback/worker_thread.h"

namespace kx {

void WorkerThread::Close() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
    id_ = 0;
}

void WorkerThread::Forget() {
    Close();
    module_ = nullptr;
}

}  // namespace kx
