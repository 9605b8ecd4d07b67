#include "id_tracker.h"

namespace kxctl {

void IdTracker::Before() {
    counts_.clear();
    for (const kxdriver::ObjectInfo& o : driver_.Objects()) counts_[o.id] = o.refCount;
}

uint32_t IdTracker::After() const {
    // A proxy with sinks takes a reference to the callback manager as it is built.
    const uint32_t manager = driver_.CallbackManagerId();
    uint32_t found = 0;
    for (const kxdriver::ObjectInfo& o : driver_.Objects()) {
        if (o.id == manager) continue;
        auto it = counts_.find(o.id);
        if (it != counts_.end() && o.refCount <= it->second) continue;
        if (found) return 0;
        found = o.id;
    }
    return found;
}

}  // namespace kxctl
