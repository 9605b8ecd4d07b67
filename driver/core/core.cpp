// The core's life: made over a host table, freed with everything it still holds.
#include "core.h"

#include <new>

#include "core_state.h"

namespace kxdrv {

// Completions and timer changes wait until the lock is given back: the host may block or
// re-enter the core from them.
void RunDeferred(Core& core) {
    HeldFetch* done;
    bool timerChanged;
    uint32_t period;
    {
        Locked hold(core);
        // Detaching the whole list under the lock gives this thread sole ownership of its entries,
        // so two threads can't complete the same fetch.
        done = core.finished;
        core.finished = nullptr;
        timerChanged = core.timerChanged;
        core.timerChanged = false;
        period = core.timerPeriod;
    }
    while (done) {
        // The link is read first because the entry is freed before the loop moves on.
        HeldFetch* next = done->next;
        core.host.complete(core.host.context, done->hostRequest, done->outcome);
        core.Free(done);
        done = next;
    }
    if (timerChanged && core.host.set_timer) core.host.set_timer(core.host.context, period);
}

Core* CreateCore(const CoreHost* host) {
    if (!host || !host->alloc || !host->free || !host->create_lock || !host->destroy_lock ||
        !host->lock || !host->unlock || !host->complete) {
        return nullptr;
    }
    void* memory = host->alloc(host->context, sizeof(Core));
    if (!memory) return nullptr;
    Core* core = new (memory) Core();
    core->host = *host;
    core->lock = host->create_lock(host->context);
    core->nextSerial = 1;
    core->nextRegistrationId = 1;
    core->nextOwnerNumber = 1;
    if (!core->lock || !BuildModel(*core) || !OpenHostOwner(*core)) {
        if (core->lock) host->destroy_lock(host->context, core->lock);
        FreeOwners(*core);
        FreeModel(*core);
        host->free(host->context, memory);
        return nullptr;
    }
    return core;
}

void DestroyCore(Core* core) {
    if (!core) return;
    {
        Locked hold(*core);
        FailAllHeld(*core);
        if (core->timerPeriod) {
            core->timerPeriod = 0;
            core->timerChanged = true;
        }
    }
    RunDeferred(*core);
    FreeRegistrations(*core);
    FreeOwners(*core);
    FreeModel(*core);
    CoreHost host = core->host;
    host.destroy_lock(host.context, core->lock);
    core->~Core();
    host.free(host.context, core);
}

}  // namespace kxdrv
