// A proxy whose device is gone: its handle is closed and marked invalid, as if the driver had
// never been reached. Every later method must fail without sending.
#pragma once

#include "transport/driver_device.h"

namespace kxtest {

template <class Proxy>
void LoseDevice(Proxy* proxy) {
    proxy->hDevice.Close();
}

}  // namespace kxtest
