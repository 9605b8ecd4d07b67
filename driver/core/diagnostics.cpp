// The diagnostics request (WireIface 7, method 6): the counters and the live ids with their
// reference counts, for a client in another process (the in-process host reads the same through
// GetCounters and Snapshot). The server never sends it.
#include "method_table.h"

namespace kxdrv {
namespace {

const uint32_t kDiagnosticsHeadBytes = KX_DIAGNOSTICS_HEAD_BYTES;
const uint32_t kDiagnosticsEntryBytes = KX_DIAGNOSTICS_ENTRY_BYTES;
const uint32_t kMaxDiagnosticsEntries = KX_DIAGNOSTICS_MAX_ENTRIES;

}  // namespace

void WriteCounters(Call& call, uint32_t offset) {
    const Counters& c = call.core.counters;
    const uint32_t words[] = {c.eventsQueued,  c.eventsDelivered, c.eventsPending,
                              c.eventsDropped, c.eventsDiscarded, c.registrations,
                              c.heldFetches};
    WriteWords(call, offset, words, 7);
}

bool MeasureListing(const Reader& in, uint32_t headBytes, uint32_t entryBytes, uint32_t maxEntries,
                    uint32_t* replyLength) {
    uint32_t max = in.u32(16);
    if (in.length() != kListingRequestBytes || max > maxEntries) return false;
    *replyLength = headBytes + entryBytes * max;
    return true;
}

bool MeasureDiagnostics(const Reader& in, uint32_t* replyLength) {
    return MeasureListing(in, kDiagnosticsHeadBytes, kDiagnosticsEntryBytes, kMaxDiagnosticsEntries,
                          replyLength);
}

// Reply {hr, 7 counters, live id count, n, n entries {id, InterfaceType, WireIface, count,
// node, ordinal}}: the live ids from index `first` on, in node order; written 40 + 24n.
int32_t Diagnostics(Call& call) {
    ListingPage page(call, kDiagnosticsHeadBytes, kDiagnosticsEntryBytes);
    uint32_t live = ForEachId(call.core, [&](uint32_t index, const IdInfo& x) {
        const uint32_t words[] = {x.id,       x.interfaceType, x.wireIface,
                                  x.refCount, x.node,          x.ordinal};
        page.Offer(index, words, 6);
    });
    WriteCounters(call, 4);
    call.out.u32(32, live);
    call.out.u32(36, page.count());
    page.End();
    return kS_OK;
}

}  // namespace kxdrv
