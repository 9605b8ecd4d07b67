#pragma once

#include <optional>

#include "callback/event_block.h"
#include "transport/driver_device.h"
#include "transport/global_buffer.h"

namespace kx {

// What a worker runs on: the event buffer, and a device handle of its own so a held fetch
// never holds up the manager's other requests. Start makes it, so that a worker that could not
// run is reported to the caller rather than found out on the worker.
struct WorkerKit {
    // E_OUTOFMEMORY without the buffer (no handle is opened then), E_FAIL without a device.
    HRESULT Open() {
        if (!events) return E_OUTOFMEMORY;
        device.emplace();
        return device->valid() ? S_OK : E_FAIL;
    }

    GlobalBuffer events{kEventBufferBytes};
    std::optional<ScopedDevice> device;
};

}  // namespace kx
