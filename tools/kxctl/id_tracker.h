// The driver object id behind a yielded interface: the server keeps ids to itself, but every
// hand-out adds one reference to the id it answers, so the id whose count rose across the call
// is the one. Snapshots come from the driver's Objects().
#ifndef KXCTL_ID_TRACKER_H
#define KXCTL_ID_TRACKER_H

#include "driver_control.h"

#include <map>

namespace kxctl {

class IdTracker {
  public:
    explicit IdTracker(const DriverControl& driver) : driver_(driver) {}

    void Before();
    // The id handed out since Before(), 0 when none or more than one rose.
    uint32_t After() const;

  private:
    const DriverControl& driver_;
    std::map<uint32_t, uint32_t> counts_;
};

}  // namespace kxctl

#endif
