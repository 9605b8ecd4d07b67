// The callback manager (WireIface 7): registrations, fetches, stop and start, and the activity
// control. A registration is its handle's, and events reach the registration's process only.
#include "interfaces.h"
#include "method_table.h"

namespace kxdrv {
namespace {

// Room for one record and the trailer. Fetch refuses less, so FillBlock takes at least one event
// whenever the queue is not empty, and DeliverEvents never completes a fetch with nothing in it.
const uint32_t kMinFetchCapacity = kEventRecordBytes + kEventTrailerBytes;

Registration** FindRegistration(Core& core, uint32_t id) {
    for (Registration** p = &core.registrations; *p; p = &(*p)->next) {
        if ((*p)->id == id) return p;
    }
    return nullptr;
}

// Request {hdr, 16-byte source IID, u32 contextSize, context, u32 source id, u32 cookie, u32 0}.
int32_t Register(Call& call) {
    Core& core = call.core;
    uint32_t contextSize = call.in.u32(28);
    uint32_t tail = 32 + contextSize;
    uint32_t sourceId = call.in.u32(tail);
    uint32_t cookie = call.in.u32(tail + 4);
    uint32_t slot;
    Node* source = FindId(core, sourceId, &slot);
    if (!source || TypeOfIid(call.in.guid(12)) != SlotType(*source, slot) || cookie == 0 ||
        call.in.u32(tail + 8) != 0) {
        return kE_INVALIDARG;
    }
    if (core.counters.registrations >= kMaxRegistrations) return kE_OUTOFMEMORY;
    Registration* reg = static_cast<Registration*>(core.Alloc(sizeof(Registration)));
    if (!reg) return kE_OUTOFMEMORY;
    uint32_t id = core.nextRegistrationId++;
    if (core.nextRegistrationId == 0) core.nextRegistrationId = 1;
    // The server's sinks carry their client value in context bytes 12 to 15.
    uint32_t value = contextSize >= 16 ? call.in.u32(32 + 12) : 0;
    *reg =
        Registration{core.registrations, &call.owner, id, cookie, NodeIndex(core, source), value};
    core.registrations = reg;
    ++core.counters.registrations;
    ++call.owner.registrations;
    call.out.u32(4, id);
    return kS_OK;
}

// Only the handle a registration came through ends it.
int32_t Unregister(Call& call) {
    Registration** link = FindRegistration(call.core, call.in.u32(12));
    if (!link) return kE_INVALIDARG;
    if ((*link)->handle != &call.owner) return kE_ACCESSDENIED;
    EndRegistration(call.core, link);
    return kS_OK;
}

// Request {hdr, command, value, target id}; every command answers the counters. The source is
// the calling process's.
int32_t Activity(Call& call) {
    Core& core = call.core;
    ProcessOwner& process = *call.owner.process;
    uint32_t value = call.in.u32(16);
    uint32_t target = call.in.u32(20);
    int32_t hr;
    switch (call.in.u32(12)) {
        case KxActivityRead:
            hr = kS_OK;
            break;
        case KxActivityRate:
            hr = SetActivityLocked(core, process, value, target);
            break;
        case KxActivityEmit:
            hr = EmitActivityLocked(core, process, value, target);
            break;
        case KxActivityStop:
            hr = SetActivityLocked(core, process, 0, 0);
            break;
        default:
            hr = kE_INVALIDARG;
    }
    WriteCounters(call, 4);
    return hr;
}

// Request {hdr, u32 count (not used), u32 capacity, capacity bytes}; reply {hr, count, size,
// block}. Held while the process's queue is empty.
int32_t Fetch(Call& call) {
    Core& core = call.core;
    ProcessOwner& process = *call.owner.process;
    uint32_t capacity = call.in.u32(16);
    uint32_t room = call.request.outLength >= 12 ? call.request.outLength - 12 : 0;
    if (room < capacity) capacity = room;
    if (capacity < kMinFetchCapacity) return kE_INVALIDARG;
    if (!process.started) {
        call.aborted = true;
        return kE_ABORTED;
    }
    uint8_t* out = static_cast<uint8_t*>(call.request.out);
    if (process.queueHead) {
        call.written = FillBlock(core, process, out, call.request.outLength, capacity);
        return kS_OK;
    }
    HeldFetch* h = static_cast<HeldFetch*>(core.Alloc(sizeof(HeldFetch)));
    if (!h) return kE_OUTOFMEMORY;
    *h = HeldFetch{nullptr,
                   nullptr,
                   call.request.hostRequest,
                   out,
                   call.request.outLength,
                   capacity,
                   Outcome{Status::Pending, DeviceError::None, 0}};
    HoldFetch(core, call.owner, h);
    call.pending = true;
    return kS_OK;
}

int32_t Stop(Call& call) {
    call.owner.process->started = false;
    FailHeld(call.core, call.owner.process, nullptr);
    return kS_OK;
}

int32_t Start(Call& call) {
    call.owner.process->started = true;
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
    Measured(KX_OWNERS_METHOD, MeasureOwners, OwnersReport),
};

}  // namespace

const InterfaceTable kCallbackManagerTable =
    Table(KxTypeCallbackManager, Addressing::Manager, kRows);

// A change is news to every registration on the object, whoever made it.
void Notify(Core& core, uint32_t node, uint32_t what, uint32_t detail) {
    for (Registration* r = core.registrations; r; r = r->next) {
        if (r->node == node) Queue(core, *r, what, detail);
    }
    DeliverEvents(core);
}

void EndRegistration(Core& core, Registration** link) {
    Registration* reg = *link;
    *link = reg->next;
    DiscardEvents(core, *reg->handle->process, reg->id);
    --reg->handle->registrations;
    --core.counters.registrations;
    core.Free(reg);
}

void FreeRegistrations(Core& core) {
    while (core.registrations) {
        Registration* r = core.registrations;
        core.registrations = r->next;
        core.Free(r);
    }
}

}  // namespace kxdrv
