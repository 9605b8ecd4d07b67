// The handler tables: one InterfaceTable per WireIface, one MethodRow per wire method. A row
// states the exact request length (fixed, or computed from a count in the request) and the
// reply length; the dispatcher checks both before the handler sees the call.
#ifndef KXDRIVER_CORE_METHOD_TABLE_H
#define KXDRIVER_CORE_METHOD_TABLE_H

#include <stdint.h>

#include "core_state.h"

namespace kxdrv {

const uint32_t kHeaderBytes = 12;
const uint32_t kMaxRequestBytes = 1u << 20;  // longer requests are refused, counts included

struct Call {
    Core& core;
    const Reader& in;
    Writer& out;
    Node* node;     // the addressed object (null where the table addresses none)
    uint32_t slot;  // which of its ids was addressed
    uint32_t replyLength;
    const Request& request;
    Owner& owner;      // the handle the request came through
    uint32_t written;  // bytes of reply reported; the reply length unless a handler says less
    bool pending;      // set by a handler that holds the request
    bool aborted;      // set by a handler that fails the device call itself
};

typedef int32_t (*Handler)(Call& call);
// For layouts no count field describes: false when the request length is inconsistent.
typedef bool (*Measure)(const Reader& in, uint32_t* replyLength);

struct MethodRow {
    uint32_t method;
    uint32_t requestBase;
    uint32_t requestUnit;  // bytes per counted element; 0: fixed length
    uint32_t countOffset;  // where the element count stands
    uint32_t replyBase;
    uint32_t replyUnit;
    Measure measure;  // overrides the four fields above when set
    bool countFirst;  // reply starts with a count or id, not an hr: errors answer {0, hr}
    Handler handler;
};

constexpr MethodRow Fixed(uint32_t method, uint32_t request, uint32_t reply, Handler h) {
    return MethodRow{method, request, 0, 0, reply, 0, nullptr, false, h};
}
constexpr MethodRow Counted(uint32_t method, uint32_t countOffset, uint32_t requestBase,
                            uint32_t unit, uint32_t replyBase, uint32_t replyUnit, Handler h) {
    return MethodRow{method,  requestBase, unit, countOffset, replyBase, replyUnit,
                     nullptr, false,       h};
}
constexpr MethodRow Measured(uint32_t method, Measure m, Handler h) {
    return MethodRow{method, 0, 0, 0, 0, 0, m, false, h};
}
constexpr MethodRow CountFirst(uint32_t method, uint32_t request, uint32_t reply, Handler h) {
    return MethodRow{method, request, 0, 0, reply, 0, nullptr, true, h};
}

enum class Addressing : uint32_t {
    Primary,  // object id must be a live id of the table's interface type
    Manager,  // the callback manager's own id
    None,     // object id field must be 0 (root request)
    Any,      // the handler resolves the id itself (remote IUnknown)
};

struct InterfaceTable {
    uint32_t wireIface;
    uint32_t interfaceType;
    Addressing addressing;
    const MethodRow* rows;
    uint32_t rowCount;
    uint32_t stateSize;  // of an adapter object of this kind; 0: it holds no state
};

// The WireIface of a listed interface; 0 for a type the protocol's list has no row for.
constexpr uint32_t ListedWire(uint32_t type) {
#define KX_WIRE_OF(stem, listedType, wire, ...) \
    if (type == listedType) return wire;
    KX_INTERFACE_LIST(KX_WIRE_OF)
#undef KX_WIRE_OF
    return 0;
}

// A listed interface's table: its WireIface comes from the protocol's list.
template <uint32_t N>
constexpr InterfaceTable Table(uint32_t type, Addressing a, const MethodRow (&rows)[N],
                               uint32_t stateSize = 0) {
    return InterfaceTable{ListedWire(type), type, a, rows, N, stateSize};
}
// Remote IUnknown and the root request, which are no interface of the list.
template <uint32_t N>
constexpr InterfaceTable UnlistedTable(uint32_t wire, uint32_t type, Addressing a,
                                       const MethodRow (&rows)[N]) {
    return InterfaceTable{wire, type, a, rows, N, 0};
}

// One per listed interface, defined by the unit that serves it, and the two unlisted ones.
#define KX_DECLARE_TABLE(stem, ...) extern const InterfaceTable k##stem##Table;
KX_INTERFACE_LIST(KX_DECLARE_TABLE)
#undef KX_DECLARE_TABLE
extern const InterfaceTable kUnknownTable;
extern const InterfaceTable kRootTable;

const MethodRow* FindRow(const InterfaceTable& table, uint32_t method);
// Expected request length and reply length of a row for this request; false if the request
// cannot be measured (its count field is missing) or is too long.
bool MeasureRow(const MethodRow& row, const Reader& in, uint32_t* requestLength,
                uint32_t* replyLength);

// Word arrays between requests, replies and state.
inline void WriteWords(Call& call, uint32_t offset, const uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) call.out.u32(offset + 4 * i, words[i]);
}
inline void ReadWords(const Call& call, uint32_t from, uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) words[i] = call.in.u32(from + 4 * i);
}
// unknown.cpp: hands out the id in `slot` of `node` to the caller's process and writes it at
// `offset`; E_OUTOFMEMORY when the reference count is at its limit.
int32_t YieldNode(Call& call, uint32_t node, uint32_t slot, uint32_t offset);

// diagnostics.cpp: the seven event counters as words from `offset`, and the diagnostics row.
// A listing request is {hdr, u32 first, u32 max}, its reply offered room for `max` entries.
const uint32_t kListingRequestBytes = 20;
bool MeasureListing(const Reader& in, uint32_t headBytes, uint32_t entryBytes, uint32_t maxEntries,
                    uint32_t* replyLength);
// The page of a listing's entries the request asks for, written after the reply's head.
class ListingPage {
  public:
    ListingPage(Call& call, uint32_t headBytes, uint32_t entryBytes)
        : call_(call),
          first_(call.in.u32(12)),
          max_(call.in.u32(16)),
          head_(headBytes),
          entry_(entryBytes) {}
    // The entry at `index` of the whole listing, written when it is on the page.
    void Offer(uint32_t index, const uint32_t* words, uint32_t count) {
        if (index < first_ || index - first_ >= max_) return;
        WriteWords(call_, head_ + entry_ * n_++, words, count);
    }
    uint32_t count() const { return n_; }
    // The reply ends after the entries written.
    void End() {
        uint32_t written = head_ + entry_ * n_;
        if (written < call_.written) call_.written = written;
    }

  private:
    Call& call_;
    uint32_t first_, max_, head_, entry_;
    uint32_t n_ = 0;
};
void WriteCounters(Call& call, uint32_t offset);
bool MeasureDiagnostics(const Reader& in, uint32_t* replyLength);
int32_t Diagnostics(Call& call);

// owners_report.cpp: the owners row.
bool MeasureOwners(const Reader& in, uint32_t* replyLength);
int32_t OwnersReport(Call& call);

}  // namespace kxdrv

#endif
