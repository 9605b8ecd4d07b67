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

// A device handle owned for a scope, for the short-lived handles of lookups and the worker.
class ScopedDevice {
  public:
    ScopedDevice() { OpenDriverDevice(&handle_); }
    ~ScopedDevice() { CloseDriverDevice(handle_); }
    ScopedDevice(const ScopedDevice&) = delete;
    ScopedDevice& operator=(const ScopedDevice&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace kx
