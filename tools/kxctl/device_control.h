// The driver's control requests on a handle of kxctl's own, as any process may send them: the
// callback manager's id from the lookup id, the activity control with its counters, and the
// owners request for this process's share of them.
#ifndef KXCTL_DEVICE_CONTROL_H
#define KXCTL_DEVICE_CONTROL_H

#include <windows.h>

#include <memory>

#include "driver_control.h"

namespace kxctl {

class DeviceControl : public DriverControl {
  public:
    // Opens `path` and learns the callback manager's id; null, with the Win32 error in `error`,
    // when the path cannot be opened. Throws Failure when the driver behind it does not answer.
    static std::unique_ptr<DeviceControl> Open(const std::string& path, DWORD* error);
    ~DeviceControl() override;
    DeviceControl(const DeviceControl&) = delete;
    DeviceControl& operator=(const DeviceControl&) = delete;

    const std::string& path() const override { return path_; }
    std::vector<kxdriver::ObjectInfo> Objects() const override;
    kxdriver::EventCounters Counters() const override;
    kxdriver::EventCounters OwnCounters() const override;
    bool CountsPerProcess() const override { return perProcess_; }
    bool Gone() const override;
    uint32_t CallbackManagerId() const override { return managerId_; }
    int32_t StartActivity(uint32_t eventsPerSecond, uint32_t target) override;
    int32_t EmitActivity(uint32_t ticks, uint32_t target) override;
    int32_t StopActivity() override;

  private:
    DeviceControl(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    HRESULT Exchange(const void* request, DWORD requestBytes, void* reply, DWORD replyBytes) const;
    HRESULT Activity(uint32_t command, uint32_t value, uint32_t target,
                     kxdriver::EventCounters* counters) const;

    HANDLE handle_;
    std::string path_;
    uint32_t managerId_ = 0;
    mutable bool perProcess_ = false;  // the driver answered the owners request
};

}  // namespace kxctl

#endif
