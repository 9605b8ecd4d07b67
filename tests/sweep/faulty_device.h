// The device the module opens: a wrapper at the driver's path that passes every open and
// exchange on to the substitute driver attached at a path of its own, and fails the one the
// fault plan picks (the driver never sees a failed exchange). It keeps what the leak checks
// and the reference accounting need: handles still open, and the exchanges it failed.
// CancelSynchronousIo reaches the driver itself: the call this device forwards is the one the
// calling thread has in flight.
#pragma once

#include <kxdevice.h>

#include <mutex>
#include <string>
#include <vector>

namespace kxsweep {

struct FailedExchange {
    DWORD wireIface;
    DWORD method;
    DWORD objectId;
};

class FaultyDevice {
  public:
    static constexpr DWORD kFailure = ERROR_GEN_FAILURE;  // what a failed exchange reports

    // Attached at `path`, forwarding to the device at `backing`.
    FaultyDevice(const char* path, const char* backing);
    ~FaultyDevice();
    FaultyDevice(const FaultyDevice&) = delete;
    FaultyDevice& operator=(const FaultyDevice&) = delete;

    bool attached() const { return attached_; }
    size_t OpenHandles() const;
    std::vector<FailedExchange> FailedExchanges() const;
    size_t FailedExchangesOf(DWORD wireIface, DWORD method) const;

  private:
    static void* Open(void* device);
    static void Close(void* device, void* handle);
    static BOOL Control(void* device, void* handle, DWORD code, const void* in, DWORD inLength,
                        void* out, DWORD outLength, DWORD* returned);
    static const KxDeviceOps kOps;

    std::string path_;
    std::string backing_;
    bool attached_ = false;
    mutable std::mutex mutex_;
    size_t open_ = 0;
    std::vector<FailedExchange> failed_;
};

}  // namespace kxsweep
