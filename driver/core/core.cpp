/*
 * Takes host requests, runs the matching interface method on the object model and writes the
 * reply. Process copies input that overlaps the output, then Dispatch finds the table row, checks
 * lengths, resolves the object and calls the handler, under the core lock. Ended fetches and timer
 * changes are only recorded under that lock; RunDeferred passes them to the host afterwards, so
 * entry points that can cause them finish with it. CreateCore has to come first and DestroyCore
 * last, with no other call still running.
 */
#include "core.h"

#include <new>

#include "interfaces.h"
#include "method_table.h"

namespace kxdrv {
namespace {

// Holds the core lock for one scope. The host's lock need not be recursive, so code inside such a
// scope must not call an entry point that takes it again.
class Locked {
  public:
    explicit Locked(Core& core) : core_(core) { core_.host.lock(core_.host.context, core_.lock); }
    ~Locked() { core_.host.unlock(core_.host.context, core_.lock); }

  private:
    Core& core_;
};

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

// Half-open ranges: input at 100 to 120 and output starting at 120 only touch and do not overlap.
bool Overlaps(const Request& r) {
    const uint8_t* in = static_cast<const uint8_t*>(r.in);
    const uint8_t* out = static_cast<const uint8_t*>(r.out);
    return in < out + r.outLength && out < in + r.inLength;
}

// A count-first reply has its count at 0 and the hr at 4, so an error there reports zero entries;
// other replies start with the hr. A null row, used before a method is known, gets the plain form.
void WriteError(Writer& out, const MethodRow* row, int32_t hr) {
    if (row && row->countFirst) {
        out.u32(0, 0);
        out.u32(4, uint32_t(hr));
    } else {
        out.u32(0, uint32_t(hr));
    }
}

// Resolves the addressed object for the table's addressing rule.
int32_t Address(Core& core, const InterfaceTable& table, uint32_t id, Node** node, uint32_t* slot) {
    *node = nullptr;
    *slot = kPrimarySlot;
    switch (table.addressing) {
        case Addressing::None:
            return id == 0 ? kS_OK : kE_INVALIDARG;
        case Addressing::Any:
            return kS_OK;
        case Addressing::Manager: {
            Node* n = FindId(core, id, slot);
            // The id must stand for the manager's primary interface; its other id slot is refused.
            if (!n || NodeIndex(core, n) != core.managerNode || *slot != kPrimarySlot) {
                return kE_INVALIDARG;
            }
            *node = n;
            return kS_OK;
        }
        case Addressing::Primary: {
            Node* n = FindTyped(core, id, table.interfaceType, kNoNode);
            if (!n) return kE_INVALIDARG;
            *node = n;
            return kS_OK;
        }
    }
    return kE_INVALIDARG;
}

Outcome Dispatch(Core& core, const Request& request, const Reader& in, uint8_t* out) {
    Writer writer(out, request.outLength);
    Outcome done{Status::Done, DeviceError::None, 4};
    if (in.length() < kHeaderBytes) {
        WriteError(writer, nullptr, kE_INVALIDARG);
        return done;
    }
    const InterfaceTable* table = FindTable(in.u32(0));
    const MethodRow* row = table ? FindRow(*table, in.u32(4)) : nullptr;
    if (!row) {
        WriteError(writer, nullptr, kE_INVALIDARG);
        return done;
    }
    uint32_t requestLength = 0;
    uint32_t replyLength = row->replyBase;
    bool measured = MeasureRow(*row, in, &requestLength, &replyLength);
    // A request that cannot be measured still gets its error back: the reply counts at least
    // what WriteError writes (a measured row has no base length to fall back on).
    const uint32_t errorLength = row->countFirst ? 8 : 4;
    if (!measured) replyLength = row->replyBase > errorLength ? row->replyBase : errorLength;
    done.written = replyLength < request.outLength ? replyLength : request.outLength;
    // Clearing the reply keeps old buffer contents from reaching the client where a handler writes
    // nothing. It is also why Process must copy overlapping input first.
    writer.zero(0, done.written);
    if (!measured || requestLength != in.length()) {
        WriteError(writer, row, kE_INVALIDARG);
        return done;
    }
    Node* node;
    uint32_t slot;
    int32_t hr = Address(core, *table, in.u32(8), &node, &slot);
    if (hr < 0) {
        WriteError(writer, row, hr);
        return done;
    }
    Call call{core, in, writer, node, slot, replyLength, request, done.written, false, false};
    hr = row->handler(call);
    // A held fetch is answered later through its out buffer, so no hr may be written now.
    if (call.pending) return Outcome{Status::Pending, DeviceError::None, 0};
    // On success a count-first handler has written its own first words, and an hr here would
    // overwrite the count.
    if (hr < 0 || !row->countFirst) WriteError(writer, row, hr);
    if (call.aborted) return Outcome{Status::Failed, DeviceError::Aborted, 0};
    // The handler may have lowered this, as Diagnostics does when fewer entries exist than were
    // asked for.
    done.written = call.written;
    return done;
}

}  // namespace

const MethodRow* FindRow(const InterfaceTable& table, uint32_t method) {
    for (uint32_t i = 0; i < table.rowCount; ++i) {
        if (table.rows[i].method == method) return &table.rows[i];
    }
    return nullptr;
}

// Computes the exact request length and the full reply length, by the row's own measure function,
// as fixed sizes, or as base plus count times unit. False means the count can't be read or a size
// exceeds kMaxRequestBytes.
bool MeasureRow(const MethodRow& row, const Reader& in, uint32_t* requestLength,
                uint32_t* replyLength) {
    if (in.length() > kMaxRequestBytes) return false;
    if (row.measure) {
        if (!row.measure(in, replyLength)) return false;
        *requestLength = in.length();
        return true;
    }
    if (row.requestUnit == 0) {
        *requestLength = row.requestBase;
        *replyLength = row.replyBase;
        return true;
    }
    if (!in.has(row.countOffset, 4)) return false;
    // The sums are 64-bit so a huge count can't wrap past the limit: 0x10000000 units of 16 bytes
    // would be 0 in 32 bits.
    uint64_t n = in.u32(row.countOffset);
    uint64_t request = row.requestBase + n * row.requestUnit;
    uint64_t reply = row.replyBase + n * row.replyUnit;
    if (request > kMaxRequestBytes || reply > kMaxRequestBytes) return false;
    *requestLength = uint32_t(request);
    *replyLength = uint32_t(reply);
    return true;
}

// Adds a reference to the object through HandOut and writes its id at `offset` in the reply.
// Nothing is written when no reference can be added.
int32_t YieldNode(Call& call, uint32_t node, uint32_t slot, uint32_t offset) {
    uint32_t id = HandOut(call.core, node, slot);
    if (!id) return kE_OUTOFMEMORY;
    call.out.u32(offset, id);
    return kS_OK;
}

Core* CreateCore(const CoreHost* host) {
    if (!host || !host->alloc || !host->free || !host->create_lock || !host->destroy_lock ||
        !host->lock || !host->unlock || !host->complete) {
        return nullptr;
    }
    void* memory = host->alloc(host->context, sizeof(Core));
    if (!memory) return nullptr;
    // Value-initialisation zeroes every member, so lists, counters and timer state start empty;
    // only the non-zero starting values are set below.
    Core* core = new (memory) Core();
    core->host = *host;
    core->lock = host->create_lock(host->context);
    core->nextSerial = 1;
    core->nextRegistrationId = 1;
    core->activityTarget = kNoNode;
    if (!core->lock || !BuildModel(*core)) {
        if (core->lock) host->destroy_lock(host->context, core->lock);
        // Also reached when the lock could not be made and BuildModel never ran, so FreeModel has
        // to accept a core without nodes.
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
        // With the rate at 0, a timer call that arrives before the host has stopped the timer
        // emits nothing.
        core->activityRate = 0;
        if (core->timerPeriod) {
            core->timerPeriod = 0;
            core->timerChanged = true;
        }
    }
    // Must precede the frees below, since it completes the fetches just failed and stops the
    // timer.
    RunDeferred(*core);
    FreeCallbackState(*core);
    FreeModel(*core);
    // The host table lives inside the core, so a copy is needed to free the core's own memory.
    CoreHost host = core->host;
    host.destroy_lock(host.context, core->lock);
    core->~Core();
    host.free(host.context, core);
}

Outcome Process(Core* core, const Request& request) {
    if (request.code != IOCTL_PROXY_CALL) {
        return Outcome{Status::Failed, DeviceError::UnknownCode, 0};
    }
    // Without room for an hr the error can't go into the reply, so the I/O call itself fails.
    // Later errors are reported as Done with an hr in the buffer.
    if (request.outLength < 4 || !request.out) {
        return Outcome{Status::Failed, DeviceError::BufferTooSmall, 0};
    }
    const uint8_t* in = static_cast<const uint8_t*>(request.in);
    uint32_t inLength = in ? request.inLength : 0;
    void* copy = nullptr;
    if (inLength && Overlaps(request)) {
        copy = core->Alloc(inLength);
        if (!copy) {
            Writer(static_cast<uint8_t*>(request.out), request.outLength).u32(0, kE_OUTOFMEMORY);
            return Outcome{Status::Done, DeviceError::None, 4};
        }
        memcpy(copy, in, inLength);
        in = static_cast<const uint8_t*>(copy);
    }
    Outcome outcome;
    {
        Locked hold(*core);
        outcome =
            Dispatch(*core, request, Reader(in, inLength), static_cast<uint8_t*>(request.out));
    }
    // Freed even when the outcome is Pending, so a held fetch must not keep pointers into its
    // input.
    core->Free(copy);
    RunDeferred(*core);
    return outcome;
}

// Unlinking happens under the lock, so a fetch is ended either here or by delivery, not both.
// False tells the host that this call did not end the request.
bool Cancel(Core* core, void* hostRequest) {
    bool found = false;
    {
        Locked hold(*core);
        HeldFetch* prev = nullptr;
        for (HeldFetch* h = core->heldHead; h; prev = h, h = h->next) {
            if (h->hostRequest != hostRequest) continue;
            (prev ? prev->next : core->heldHead) = h->next;
            // When the last entry goes, the tail steps back to its predecessor, or to null if the
            // list is now empty.
            if (core->heldTail == h) core->heldTail = prev;
            --core->counters.heldFetches;
            Writer(h->out, h->outLength).u32(0, uint32_t(kE_ABORTED));
            h->outcome = Outcome{Status::Failed, DeviceError::Aborted, 0};
            h->next = core->finished;
            core->finished = h;
            found = true;
            break;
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

int32_t SetActivityRate(Core* core, uint32_t eventsPerSecond, uint32_t target) {
    int32_t hr;
    {
        Locked hold(*core);
        hr = SetActivityLocked(*core, eventsPerSecond, target);
    }
    RunDeferred(*core);
    return hr;
}

int32_t EmitActivity(Core* core, uint32_t ticks, uint32_t target) {
    int32_t hr;
    {
        Locked hold(*core);
        hr = EmitActivityLocked(*core, ticks, target);
    }
    RunDeferred(*core);
    return hr;
}

void OnActivityTimer(Core* core) {
    {
        Locked hold(*core);
        if (core->activityRate) {
            // Rates above 1000/s run a 1 ms tick that carries the fraction over.
            uint32_t ticks = 1;
            if (core->activityRate > 1000) {
                // At 2500/s the first tick gives 2 events and carries 500; the next has 3000 and
                // gives 3, carrying 0. That is 5 events in 2 ms.
                uint32_t thousandths = core->activityRate + core->activityCarry;
                ticks = thousandths / 1000;
                core->activityCarry = thousandths % 1000;
            }
            EmitTicks(*core, ticks, core->activityTarget);
        }
    }
    RunDeferred(*core);
}

Counters GetCounters(Core* core) {
    Locked hold(*core);
    // The copy is made before the lock is released, so the counters agree with each other.
    return core->counters;
}

// Ids beyond `max` are counted but not stored: with 10 live ids and `max` 4, entries 0 to 3 are
// written and 10 is returned. A `max` of 0 just asks for the count.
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
