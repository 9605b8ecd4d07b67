// The callback manager (WireIface 7): registrations, the event queue, held fetches, and the
// activity source. Events are addressed to registrations, so each is delivered at most once;
// a fetch takes as many whole records as its capacity holds and leaves the rest queued.
#include "interfaces.h"
#include "method_table.h"

namespace kxdrv {
namespace {

// These values arrive in the request itself, so renumbering them changes what existing callers ask
// for.
enum ActivityCommand : uint32_t {
    kActivityRead = 0,
    kActivityRate = 1,
    kActivityEmit = 2,
    kActivityStop = 3,
};

const uint32_t kMaxRate = 1000000;
const uint32_t kMaxTicksPerCall = 1000000;
// Room for one record and the trailer. Fetch refuses less, so FillBlock takes at least one event
// whenever the queue is not empty, and DeliverEvents never completes a fetch with nothing in it.
const uint32_t kMinFetchCapacity = kEventRecordBytes + kEventTrailerBytes;

// Appends one event for reg. When the queue is full or memory runs out, the new event is dropped
// and only counted; the caller is not told, and older events stay.
void Queue(Core& core, const Registration& reg, uint32_t what, uint32_t detail) {
    if (core.counters.eventsPending >= kMaxQueuedEvents) {
        ++core.counters.eventsDropped;
        return;
    }
    Event* e = static_cast<Event*>(core.Alloc(sizeof(Event)));
    if (!e) {
        ++core.counters.eventsDropped;
        return;
    }
    *e = Event{nullptr, reg.id, reg.cookie, what, detail};
    (core.queueTail ? core.queueTail->next : core.queueHead) = e;
    // A null tail means an empty queue, so whatever removes the last event must also clear the
    // tail, or the next append would write through a freed event.
    core.queueTail = e;
    ++core.counters.eventsQueued;
    ++core.counters.eventsPending;
}

// Writes {hr, count, size, block} for as many queued events as fit; answers bytes written.
uint32_t FillBlock(Core& core, uint8_t* out, uint32_t outLength, uint32_t capacity) {
    Writer w(out, outLength);
    uint32_t count = 0;
    // Records start after the 12-byte reply header, which is written last because count and size
    // are known only then.
    uint32_t offset = 12;
    // capacity covers records and trailer but not the header: with room for two records and the
    // trailer, a third event stays queued.
    while (core.queueHead && (count + 1) * kEventRecordBytes + kEventTrailerBytes <= capacity) {
        Event* e = core.queueHead;
        w.u32(offset, 4);
        w.u32(offset + 4, e->cookie);
        w.u32(offset + 8, e->what);
        w.u32(offset + 12, e->detail);
        offset += kEventRecordBytes;
        ++count;
        core.queueHead = e->next;
        if (!core.queueHead) core.queueTail = nullptr;
        core.Free(e);
    }
    uint32_t managerId = core.nodes[core.managerNode].ids[kPrimarySlot].id;
    w.u32(offset, managerId & 0xFFFF);  // u16 id, u16 unused
    w.u32(offset + 4, KX_EVENT_SIGNATURE);
    w.u32(offset + 8, 0);
    // size is the records plus the trailer; the 12 header bytes are taken off here and added back
    // in the return value.
    uint32_t size = offset + kEventTrailerBytes - 12;
    w.u32(0, uint32_t(kS_OK));
    w.u32(4, count);
    w.u32(8, size);
    core.counters.eventsDelivered += count;
    core.counters.eventsPending -= count;
    return 12 + size;
}

// Moves a fetch that the caller has already unlinked from the held list to the finished list. It
// is not freed here, and since it goes on the front, the list runs from the latest finished to the
// earliest.
void Finish(Core& core, HeldFetch* h, Outcome outcome) {
    h->outcome = outcome;
    h->next = core.finished;
    core.finished = h;
}

// On success *link is the pointer that leads to the registration, either the list head or the
// previous entry's next, so the caller can unlink it without a special case. On failure *link is
// left unset.
Registration* FindRegistration(Core& core, uint32_t id, Registration*** link) {
    for (Registration** p = &core.registrations; *p; p = &(*p)->next) {
        if ((*p)->id == id) {
            *link = p;
            return *p;
        }
    }
    return nullptr;
}

// Removes the queued events of one registration and keeps the others in order. prev trails at the
// last event kept, so that removing the tail moves queueTail back to it, or to null when nothing
// remains.
void DiscardEvents(Core& core, uint32_t registrationId) {
    Event* prev = nullptr;
    for (Event* e = core.queueHead; e;) {
        Event* next = e->next;
        if (e->registrationId == registrationId) {
            (prev ? prev->next : core.queueHead) = next;
            if (core.queueTail == e) core.queueTail = prev;
            core.Free(e);
            --core.counters.eventsPending;
            ++core.counters.eventsDiscarded;
        } else {
            prev = e;
        }
        e = next;
    }
}

// Id 0 succeeds with kNoNode, which EmitTicks takes as every registration; an id that FindId does
// not know is an error and leaves *node unset.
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

// Request {hdr, 16-byte source IID, u32 contextSize, context, u32 source id, u32 cookie, u32 0}.
int32_t Register(Call& call) {
    Core& core = call.core;
    uint32_t contextSize = call.in.u32(28);
    // The fields after the context move with its size: a 16-byte context puts the source id at 48,
    // the cookie at 52 and the zero word at 56.
    uint32_t tail = 32 + contextSize;
    uint32_t sourceId = call.in.u32(tail);
    uint32_t cookie = call.in.u32(tail + 4);
    uint32_t slot;
    Node* source = FindId(core, sourceId, &slot);
    // The IID in the request must match the type of the very slot the source id names, not just
    // some interface of that node.
    if (!source || TypeOfIid(call.in.guid(12)) != SlotType(*source, slot) || cookie == 0 ||
        call.in.u32(tail + 8) != 0) {
        return kE_INVALIDARG;
    }
    if (core.counters.registrations >= kMaxRegistrations) return kE_OUTOFMEMORY;
    Registration* reg = static_cast<Registration*>(core.Alloc(sizeof(Registration)));
    if (!reg) return kE_OUTOFMEMORY;
    uint32_t id = core.nextRegistrationId++;
    // When the counter wraps it goes on from 1, so 0 is not handed out as an id.
    if (core.nextRegistrationId == 0) core.nextRegistrationId = 1;
    // The server's sinks carry their client value in context bytes 12 to 15.
    uint32_t value = contextSize >= 16 ? call.in.u32(32 + 12) : 0;
    *reg = Registration{core.registrations, id, cookie, NodeIndex(core, source), value};
    core.registrations = reg;
    ++core.counters.registrations;
    call.out.u32(4, id);
    return kS_OK;
}

int32_t Unregister(Call& call) {
    Core& core = call.core;
    Registration** link;
    Registration* reg = FindRegistration(core, call.in.u32(12), &link);
    if (!reg) return kE_INVALIDARG;
    *link = reg->next;
    // Needed before the free, which ends the use of reg->id, and so that no queued event outlives
    // its registration.
    DiscardEvents(core, reg->id);
    core.Free(reg);
    --core.counters.registrations;
    return kS_OK;
}

// Request {hdr, command, value, target id}; every command answers the counters.
int32_t Activity(Call& call) {
    Core& core = call.core;
    uint32_t value = call.in.u32(16);
    uint32_t target = call.in.u32(20);
    int32_t hr;
    switch (call.in.u32(12)) {
        case kActivityRead:
            hr = kS_OK;
            break;
        case kActivityRate:
            hr = SetActivityLocked(core, value, target);
            break;
        case kActivityEmit:
            hr = EmitActivityLocked(core, value, target);
            break;
        case kActivityStop:
            hr = SetActivityLocked(core, 0, 0);
            break;
        default:
            hr = kE_INVALIDARG;
    }
    // Written after the command has run, so the reply to an emit already counts its events; a
    // refused command gets the counters too.
    WriteCounters(call, 4);
    return hr;
}

// Request {hdr, u32 count (not used), u32 capacity, capacity bytes}; reply {hr, count, size,
// block}. Held while the queue is empty.
int32_t Fetch(Call& call) {
    Core& core = call.core;
    uint32_t capacity = call.in.u32(16);
    uint32_t room = call.request.outLength >= 12 ? call.request.outLength - 12 : 0;
    // The reply header comes out of the caller's buffer first: with outLength 100 and a capacity
    // of 4096, 88 remains. A buffer under 12 bytes gives 0 and is refused below.
    if (room < capacity) capacity = room;
    if (capacity < kMinFetchCapacity) return kE_INVALIDARG;
    if (!core.started) {
        call.aborted = true;
        return kE_ABORTED;
    }
    uint8_t* out = static_cast<uint8_t*>(call.request.out);
    if (core.queueHead) {
        call.written = FillBlock(core, out, call.request.outLength, capacity);
        return kS_OK;
    }
    // The queue is empty, so the fetch is parked with its output buffer, which must stay valid
    // until DeliverEvents or FailAllHeld writes to it. Parking at the tail serves the oldest fetch
    // first.
    HeldFetch* h = static_cast<HeldFetch*>(core.Alloc(sizeof(HeldFetch)));
    if (!h) return kE_OUTOFMEMORY;
    *h = HeldFetch{nullptr,  call.request.hostRequest,
                   out,      call.request.outLength,
                   capacity, Outcome{Status::Pending, DeviceError::None, 0}};
    (core.heldTail ? core.heldTail->next : core.heldHead) = h;
    core.heldTail = h;
    ++core.counters.heldFetches;
    call.pending = true;
    return kS_OK;
}

// Fails the held fetches and makes Fetch refuse new ones. Registrations and queued events stay, so
// events raised while stopped can be fetched after Start.
int32_t Stop(Call& call) {
    call.core.started = false;
    FailAllHeld(call.core);
    return kS_OK;
}

// Nothing needs delivering here: Stop emptied the held list and Fetch parks nothing while stopped.
int32_t Start(Call& call) {
    call.core.started = true;
    return kS_OK;
}

const MethodRow kRows[] = {
    Counted(0, 28, 44, 1, 8, 0, Register),
    Fixed(1, 16, 8, Unregister),
    Fixed(2, 24, 32, Activity),
    Counted(3, 16, 20, 1, 12, 1, Fetch),
    Fixed(4, 12, 8, Stop),
    Fixed(5, 12, 8, Start),
    Measured(KX_DIAGNOSTICS_METHOD, MeasureDiagnostics, Diagnostics),
};

}  // namespace

const InterfaceTable kCallbackMgrTable =
    Table(KxWireCallbackManager, KxTypeCallbackManager, Addressing::Manager, kRows);

// Queues for all matching registrations before delivering, so one held fetch can carry several of
// the events.
void Notify(Core& core, uint32_t node, uint32_t what, uint32_t detail) {
    for (Registration* r = core.registrations; r; r = r->next) {
        if (r->node == node) Queue(core, *r, what, detail);
    }
    DeliverEvents(core);
}

// Must run after events are queued, since Fetch parks only on an empty queue. It stops when either
// list runs out, so events and held fetches do not both remain.
void DeliverEvents(Core& core) {
    while (core.heldHead && core.queueHead) {
        HeldFetch* h = core.heldHead;
        core.heldHead = h->next;
        if (!core.heldHead) core.heldTail = nullptr;
        --core.counters.heldFetches;
        uint32_t written = FillBlock(core, h->out, h->outLength, h->capacity);
        Finish(core, h, Outcome{Status::Done, DeviceError::None, written});
    }
}

// Completes each held fetch as aborted with 0 bytes written, and leaves the event queue alone.
void FailAllHeld(Core& core) {
    while (core.heldHead) {
        HeldFetch* h = core.heldHead;
        core.heldHead = h->next;
        --core.counters.heldFetches;
        // The hr too, for a reader that looks only at the reply.
        Writer(h->out, h->outLength).u32(0, uint32_t(kE_ABORTED));
        Finish(core, h, Outcome{Status::Failed, DeviceError::Aborted, 0});
    }
    core.heldTail = nullptr;
}

// Frees registrations and queued events only; held and finished fetches and the counters are not
// touched.
void FreeCallbackState(Core& core) {
    while (core.registrations) {
        Registration* r = core.registrations;
        core.registrations = r->next;
        core.Free(r);
    }
    while (core.queueHead) {
        Event* e = core.queueHead;
        core.queueHead = e->next;
        core.Free(e);
    }
    core.queueTail = nullptr;
}

// Checks both arguments before changing any state, so a refused call leaves the old rate running.
// Rate 0 gives period 0.
int32_t SetActivityLocked(Core& core, uint32_t rate, uint32_t target) {
    uint32_t node;
    if (rate > kMaxRate || ResolveTarget(core, target, &node) < 0) return kE_INVALIDARG;
    core.activityRate = rate;
    core.activityTarget = node;
    core.activityCarry = 0;
    // Rate 250 gives a period of 4000 and rate 1000 gives 1000; higher rates keep 1000, so the
    // period never gets shorter than that.
    uint32_t period = rate == 0 ? 0 : rate <= 1000 ? 1000000 / rate : 1000;
    // timerChanged is raised only for a new period: going from rate 2000 to 5000 leaves it as it
    // was.
    if (period != core.timerPeriod) {
        core.timerPeriod = period;
        core.timerChanged = true;
    }
    return kS_OK;
}

int32_t EmitActivityLocked(Core& core, uint32_t ticks, uint32_t target) {
    uint32_t node;
    if (ticks > kMaxTicksPerCall || ResolveTarget(core, target, &node) < 0) return kE_INVALIDARG;
    EmitTicks(core, ticks, node);
    return kS_OK;
}

// Each tick takes one sequence number, shared by all registrations it reaches: 3 ticks for 2
// registrations queue up to 6 events with 3 numbers. The number advances even when no registration
// matches.
void EmitTicks(Core& core, uint32_t ticks, uint32_t node) {
    for (uint32_t t = 0; t < ticks; ++t) {
        uint32_t sequence = ++core.activitySequence;
        for (Registration* r = core.registrations; r; r = r->next) {
            if (node == kNoNode || r->node == node) Queue(core, *r, kEventActivity, sequence);
        }
    }
    // Delivery waits until all ticks are queued, so a large burst can reach the queue limit and
    // drop its later events even while fetches are held.
    DeliverEvents(core);
}

}  // namespace kxdrv
