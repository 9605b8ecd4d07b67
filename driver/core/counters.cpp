// What the host reads of the core directly: the event counters, what cleanups gave back, the
// live ids and the callback manager's id.
#include "core_state.h"

namespace kxdrv {

Counters GetCounters(Core* core) {
    Locked hold(*core);
    return core->counters;
}

Reclaimed GetReclaimed(Core* core) {
    Locked hold(*core);
    return core->reclaimed;
}

uint32_t Snapshot(Core* core, IdInfo* out, uint32_t max) {
    Locked hold(*core);
    return ForEachId(*core, [&](uint32_t index, const IdInfo& info) {
        if (index < max) out[index] = info;
    });
}

uint32_t CallbackManagerId(Core* core) {
    Locked hold(*core);
    return core->nodes[core->managerNode].ids[kPrimarySlot].id;
}

}  // namespace kxdrv
