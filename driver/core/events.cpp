// The event queues: one per process, as a process fetches its registrations' events through
// any of its handles. Events are addressed to registrations, so each is delivered at most once;
// a fetch takes as many whole records as its capacity holds and leaves the rest queued.
#include "core_state.h"

namespace kxdrv {

void Queue(Core& core, const Registration& reg, uint32_t what, uint32_t detail) {
    Owner& handle = *reg.handle;
    ProcessOwner& process = *handle.process;
    Event* e = process.eventsPending < kMaxQueuedEvents
                   ? static_cast<Event*>(core.Alloc(sizeof(Event)))
                   : nullptr;
    if (!e) {
        ++core.counters.eventsDropped;
        ++handle.eventsDropped;
        return;
    }
    *e = Event{nullptr, &handle, reg.id, reg.cookie, what, detail};
    (process.queueTail ? process.queueTail->next : process.queueHead) = e;
    process.queueTail = e;
    ++process.eventsPending;
    ++core.counters.eventsQueued;
    ++core.counters.eventsPending;
    ++handle.eventsQueued;
}

uint32_t FillBlock(Core& core, ProcessOwner& process, uint8_t* out, uint32_t outLength,
                   uint32_t capacity) {
    Writer w(out, outLength);
    uint32_t count = 0;
    uint32_t offset = 12;
    while (process.queueHead && (count + 1) * kEventRecordBytes + kEventTrailerBytes <= capacity) {
        Event* e = process.queueHead;
        w.u32(offset, 4);
        w.u32(offset + 4, e->cookie);
        w.u32(offset + 8, e->what);
        w.u32(offset + 12, e->detail);
        offset += kEventRecordBytes;
        ++count;
        ++e->handle->eventsDelivered;
        process.queueHead = e->next;
        if (!process.queueHead) process.queueTail = nullptr;
        core.Free(e);
    }
    uint32_t managerId = core.nodes[core.managerNode].ids[kPrimarySlot].id;
    w.u32(offset, managerId & 0xFFFF);  // u16 id, u16 unused
    w.u32(offset + 4, KX_EVENT_SIGNATURE);
    w.u32(offset + 8, 0);
    uint32_t size = offset + kEventTrailerBytes - 12;
    w.u32(0, uint32_t(kS_OK));
    w.u32(4, count);
    w.u32(8, size);
    process.eventsPending -= count;
    core.counters.eventsDelivered += count;
    core.counters.eventsPending -= count;
    return 12 + size;
}

void DiscardEvents(Core& core, ProcessOwner& process, uint32_t registrationId) {
    Event* prev = nullptr;
    for (Event* e = process.queueHead; e;) {
        Event* next = e->next;
        if (e->registrationId == registrationId) {
            (prev ? prev->next : process.queueHead) = next;
            if (process.queueTail == e) process.queueTail = prev;
            ++e->handle->eventsDiscarded;
            core.Free(e);
            --process.eventsPending;
            --core.counters.eventsPending;
            ++core.counters.eventsDiscarded;
        } else {
            prev = e;
        }
        e = next;
    }
}

void FreeQueue(Core& core, ProcessOwner& process) {
    while (process.queueHead) {
        Event* e = process.queueHead;
        process.queueHead = e->next;
        core.Free(e);
    }
    process.queueTail = nullptr;
}

}  // namespace kxdrv
