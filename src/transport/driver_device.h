// The one channel to the driver: a handle on its device and one control code.
#pragma once

#include <windows.h>

#include <kestrix/protocol.h>

namespace kx {

constexpr char kNtDevicePath[] = "\\\\.\\QXPROXY\\IDriver";
constexpr char kLegacyDevicePath[] = "\\\\.\\kestrix";

// Tries the NT driver's device, then the legacy one. *handle is written in every case.
BOOL OpenDriverDevice(HANDLE* handle);

// FALSE, closing nothing, for 0 and INVALID_HANDLE_VALUE.
BOOL CloseDriverDevice(HANDLE handle);

// An owned handle on the driver's device, INVALID_HANDLE_VALUE while there is none. One HANDLE
// wide, so it stands where an object's layout puts hDevice.
class DeviceHandle {
  public:
    DeviceHandle() = default;
    ~DeviceHandle() { Close(); }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    bool Open() {
        Close();
        return OpenDriverDevice(&handle_) != FALSE;
    }
    void Close() {
        CloseDriverDevice(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
static_assert(sizeof(DeviceHandle) == sizeof(HANDLE), "a device handle is one HANDLE wide");

// A device handle opened for a scope: the short-lived handles of lookups and the worker.
class ScopedDevice : public DeviceHandle {
  public:
    ScopedDevice() { Open(); }
};

}  // namespace kx
