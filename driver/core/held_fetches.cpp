// Fetches held until their process has an event: completed with a block, or failed at stop,
// at their handle's cleanup, at a cancel or at detach. Completions run once the lock is given
// back (RunDeferred).
#include "core_state.h"

namespace kxdrv {
namespace {

void Finish(Core& core, HeldFetch* h, Outcome outcome) {
    --h->handle->heldFetches;
    --core.counters.heldFetches;
    h->outcome = outcome;
    h->next = core.finished;
    core.finished = h;
}

// Takes `h`, whose predecessor on the process's list is `prev`, off that list.
void Unlink(ProcessOwner& process, HeldFetch* prev, HeldFetch* h) {
    (prev ? prev->next : process.heldHead) = h->next;
    if (process.heldTail == h) process.heldTail = prev;
}

void Abort(Core& core, HeldFetch* h) {
    // The hr too, for a reader that looks only at the reply.
    Writer(h->out, h->outLength).u32(0, uint32_t(kE_ABORTED));
    Finish(core, h, Outcome{Status::Failed, DeviceError::Aborted, 0});
}

}  // namespace

void HoldFetch(Core& core, Owner& handle, HeldFetch* fetch) {
    ProcessOwner& process = *handle.process;
    fetch->handle = &handle;
    fetch->next = nullptr;
    (process.heldTail ? process.heldTail->next : process.heldHead) = fetch;
    process.heldTail = fetch;
    ++handle.heldFetches;
    ++core.counters.heldFetches;
}

void DeliverEvents(Core& core) {
    for (ProcessOwner* p = core.processes; p; p = p->next) {
        while (p->heldHead && p->queueHead) {
            HeldFetch* h = p->heldHead;
            Unlink(*p, nullptr, h);
            uint32_t written = FillBlock(core, *p, h->out, h->outLength, h->capacity);
            Finish(core, h, Outcome{Status::Done, DeviceError::None, written});
        }
    }
}

uint32_t FailHeld(Core& core, ProcessOwner* process, const Owner* handle) {
    uint32_t failed = 0;
    for (ProcessOwner* p = core.processes; p; p = p->next) {
        if (process && p != process) continue;
        HeldFetch* prev = nullptr;
        for (HeldFetch* h = p->heldHead; h;) {
            HeldFetch* next = h->next;
            if (handle && h->handle != handle) {
                prev = h;
            } else {
                Unlink(*p, prev, h);
                Abort(core, h);
                ++failed;
            }
            h = next;
        }
    }
    return failed;
}

void FailAllHeld(Core& core) {
    FailHeld(core, nullptr, nullptr);
}

bool Cancel(Core* core, void* hostRequest) {
    bool found = false;
    {
        Locked hold(*core);
        for (ProcessOwner* p = core->processes; p && !found; p = p->next) {
            HeldFetch* prev = nullptr;
            for (HeldFetch* h = p->heldHead; h; prev = h, h = h->next) {
                if (h->hostRequest != hostRequest) continue;
                Unlink(*p, prev, h);
                Abort(*core, h);
                found = true;
                break;
            }
        }
    }
    RunDeferred(*core);
    return found;
}

void FailHeldFetches(Core* core) {
    {
        Locked hold(*core);
        FailAllHeld(*core);
    }
    RunDeferred(*core);
}

}  // namespace kxdrv
