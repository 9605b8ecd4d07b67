#include <atomic>

#include "transport/connection.h"

namespace kx {

// Windows names no driver instance behind a handle. Every handle counts as the instance that
// was current when it was asked, and a failure that may mean the driver went away starts a new
// one. Ending an instance that is still there costs only a second proxy for an id (each with a
// reference of its own) and a second callback manager, never a proxy handed out for another
// driver's object; an instance that ends unnoticed until a call fails hands out proxies that
// answer errors, of their own class only.
namespace {

std::atomic<DWORD> currentInstance{1};

// What a call on a handle of a driver that was stopped, or of a device that was removed,
// fails with (Wine answers ERROR_ACCESS_DENIED there), and what an open fails with meanwhile.
bool MayMeanGone(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:  // no device opened at either path
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_HANDLE:
        case ERROR_BAD_UNIT:
        case ERROR_NOT_READY:
        case ERROR_GEN_FAILURE:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
            return true;
        default:
            return false;
    }
}

}  // namespace

DWORD ConnectionOf(HANDLE device) {
    if (device == INVALID_HANDLE_VALUE) return 0;
    return currentInstance.load(std::memory_order_acquire);
}

void NoteDeviceFailure(DWORD error) {
    if (!MayMeanGone(error)) return;
    DWORD seen = currentInstance.load(std::memory_order_relaxed);
    // Never 0, which stands for no handle.
    while (!currentInstance.compare_exchange_weak(seen, seen + 1 == 0 ? 1 : seen + 1,
                                                  std::memory_order_acq_rel)) {
    }
}

}  // namespace kx
