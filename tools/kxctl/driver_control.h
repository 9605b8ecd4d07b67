// What kxctl asks of the driver beside the server's own traffic: the live ids with their counts
// (to tell which id a yield handed out), the event counters and the activity source. On Linux
// the embedded driver answers directly; on Windows the installed one answers its documented
// control requests on a handle of kxctl's own.
#ifndef KXCTL_DRIVER_CONTROL_H
#define KXCTL_DRIVER_CONTROL_H

#include <kxdriver/driver.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace kxctl {

class DriverControl {
  public:
    virtual ~DriverControl() = default;

    virtual const std::string& path() const = 0;
    // Every live id with its count, in node order; throws Failure. `kind` is filled only by the
    // embedded driver.
    virtual std::vector<kxdriver::ObjectInfo> Objects() const = 0;
    virtual kxdriver::EventCounters Counters() const = 0;  // throws Failure
    // The same counters for this process alone: its registrations and the events queued for
    // them. A driver that does not tell processes apart answers its totals. Throws Failure.
    virtual kxdriver::EventCounters OwnCounters() const = 0;
    // Whether OwnCounters are this process's (false: the driver's totals), once it was asked.
    virtual bool CountsPerProcess() const = 0;
    // Whether the driver is gone: detached, stopped or replaced since it was reached.
    virtual bool Gone() const = 0;
    virtual uint32_t CallbackManagerId() const = 0;

    // Events to every registration of the object `target` (0: every registration); HRESULTs.
    virtual int32_t StartActivity(uint32_t eventsPerSecond, uint32_t target) = 0;
    virtual int32_t EmitActivity(uint32_t ticks, uint32_t target) = 0;
    virtual int32_t StopActivity() = 0;
};

}  // namespace kxctl

#endif
