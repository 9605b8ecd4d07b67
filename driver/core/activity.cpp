// Activity sources: one per process, set over the wire, and the host's own. A process's ticks
// reach its own registrations only; the host's reach every registration. One timer serves
// them all at the shortest period any of them needs; each source ticks when its own period
// has passed.
#include "core_state.h"

namespace kxdrv {
namespace {

const uint32_t kMaxRate = 1000000;
const uint32_t kMaxTicksPerCall = 1000000;

int32_t ResolveTarget(Core& core, uint32_t id, uint32_t* node) {
    if (id == 0) {
        *node = kNoNode;
        return kS_OK;
    }
    uint32_t slot;
    Node* n = FindId(core, id, &slot);
    if (!n) return kE_INVALIDARG;
    *node = NodeIndex(core, n);
    return kS_OK;
}

void EmitTicks(Core& core, ProcessOwner& process, uint32_t ticks, uint32_t node) {
    ActivitySource& source = process.activity;
    for (uint32_t t = 0; t < ticks; ++t) {
        uint32_t sequence = ++source.sequence;
        for (Registration* r = core.registrations; r; r = r->next) {
            if (node != kNoNode && r->node != node) continue;
            if (process.host || r->handle->process == &process) {
                Queue(core, *r, KxEventActivity, sequence);
            }
        }
    }
    DeliverEvents(core);
}

void UpdateTimer(Core& core) {
    uint32_t period = 0;
    for (ProcessOwner* p = core.processes; p; p = p->next) {
        uint32_t own = p->activity.period;
        if (own && (period == 0 || own < period)) period = own;
    }
    if (period != core.timerPeriod) {
        core.timerPeriod = period;
        core.timerChanged = true;
    }
}

// Rates above 1000/s run a 1 ms tick that carries the fraction over.
uint32_t TicksDue(ActivitySource& source) {
    if (source.rate <= 1000) return 1;
    uint32_t thousandths = source.rate + source.carry;
    source.carry = thousandths % 1000;
    return thousandths / 1000;
}

}  // namespace

int32_t SetActivityLocked(Core& core, ProcessOwner& process, uint32_t rate, uint32_t target) {
    uint32_t node;
    if (rate > kMaxRate || ResolveTarget(core, target, &node) < 0) return kE_INVALIDARG;
    ActivitySource& source = process.activity;
    source.rate = rate;
    source.target = node;
    source.carry = 0;
    source.elapsed = 0;
    source.period = rate == 0 ? 0 : rate <= 1000 ? 1000000 / rate : 1000;
    UpdateTimer(core);
    return kS_OK;
}

int32_t EmitActivityLocked(Core& core, ProcessOwner& process, uint32_t ticks, uint32_t target) {
    uint32_t node;
    if (ticks > kMaxTicksPerCall || ResolveTarget(core, target, &node) < 0) return kE_INVALIDARG;
    EmitTicks(core, process, ticks, node);
    return kS_OK;
}

namespace {

// Runs `change` on the host's own source under the lock, then what it left to do outside it.
template <typename Change>
int32_t ChangeHostSource(Core* core, Change change) {
    int32_t hr;
    {
        Locked hold(*core);
        hr = change(*core, *core->hostHandle->process);
    }
    RunDeferred(*core);
    return hr;
}

}  // namespace

int32_t SetActivityRate(Core* core, uint32_t eventsPerSecond, uint32_t target) {
    return ChangeHostSource(core, [&](Core& c, ProcessOwner& host) {
        return SetActivityLocked(c, host, eventsPerSecond, target);
    });
}

int32_t EmitActivity(Core* core, uint32_t ticks, uint32_t target) {
    return ChangeHostSource(core, [&](Core& c, ProcessOwner& host) {
        return EmitActivityLocked(c, host, ticks, target);
    });
}

void OnActivityTimer(Core* core) {
    {
        Locked hold(*core);
        const uint32_t elapsed = core->timerPeriod;
        for (ProcessOwner* p = core->processes; p; p = p->next) {
            ActivitySource& source = p->activity;
            if (!source.period) continue;
            // The timer's period is at most the source's, so one tick at most is due.
            source.elapsed += elapsed;
            if (source.elapsed < source.period) continue;
            source.elapsed -= source.period;
            EmitTicks(*core, *p, TicksDue(source), source.target);
        }
    }
    RunDeferred(*core);
}

}  // namespace kxdrv
