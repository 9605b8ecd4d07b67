// The owners request (WireIface 7, method 7): what each process and handle holds, and the
// caller's own, so that a client can account for its own registrations beside other clients.
// The server never sends it.
#include "method_table.h"

namespace kxdrv {
namespace {

// The figures of one handle, or of a process with its handles' summed.
struct Figures {
    uint32_t words[KxOwnerWords];
    void Add(const Owner& h) {
        words[KxOwnerRegistrations] += h.registrations;
        words[KxOwnerHeldFetches] += h.heldFetches;
        words[KxOwnerEventsQueued] += h.eventsQueued;
        words[KxOwnerEventsDelivered] += h.eventsDelivered;
        words[KxOwnerEventsDropped] += h.eventsDropped;
        words[KxOwnerEventsDiscarded] += h.eventsDiscarded;
    }
};

Figures OfHandle(const Owner& h) {
    Figures f = {};
    f.words[KxOwnerKind] = KX_OWNER_HANDLE;
    f.words[KxOwnerId] = h.number;
    f.words[KxOwnerProcess] = h.process->number;
    f.words[KxOwnerProcessId] = h.process->systemId;
    f.Add(h);
    return f;
}

Figures OfProcess(const Core& core, const ProcessOwner& p) {
    Figures f = {};
    f.words[KxOwnerKind] = KX_OWNER_PROCESS;
    f.words[KxOwnerId] = p.number;
    f.words[KxOwnerProcess] = p.number;
    f.words[KxOwnerProcessId] = p.systemId;
    f.words[KxOwnerReferences] = p.references;
    f.words[KxOwnerActivityRate] = p.activity.rate;
    for (const Owner* h = core.handles; h; h = h->next) {
        if (h->process == &p) f.Add(*h);
    }
    return f;
}

// Calls visit(figures) for every listed owner: each process, then its handles.
template <typename Visit>
uint32_t ForEachOwner(const Core& core, Visit visit) {
    uint32_t count = 0;
    for (const ProcessOwner* p = core.processes; p; p = p->next) {
        if (p->host) continue;
        visit(count++, OfProcess(core, *p));
        for (const Owner* h = core.handles; h; h = h->next) {
            if (h->process == p) visit(count++, OfHandle(*h));
        }
    }
    return count;
}

}  // namespace

bool MeasureOwners(const Reader& in, uint32_t* replyLength) {
    return MeasureListing(in, KX_OWNERS_HEAD_BYTES, KX_OWNER_ENTRY_BYTES, KX_OWNERS_MAX_ENTRIES,
                          replyLength);
}

// Reply {hr, owners, n, the caller's process, the caller's handle, n entries}: written
// 108 + 48n.
int32_t OwnersReport(Call& call) {
    ListingPage page(call, KX_OWNERS_HEAD_BYTES, KX_OWNER_ENTRY_BYTES);
    uint32_t owners = ForEachOwner(call.core, [&](uint32_t index, const Figures& f) {
        page.Offer(index, f.words, KxOwnerWords);
    });
    call.out.u32(4, owners);
    call.out.u32(8, page.count());
    WriteWords(call, 12, OfProcess(call.core, *call.owner.process).words, KxOwnerWords);
    WriteWords(call, 12 + KX_OWNER_ENTRY_BYTES, OfHandle(call.owner).words, KxOwnerWords);
    page.End();
    return kS_OK;
}

}  // namespace kxdrv
