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
};

template <uint32_t N>
constexpr InterfaceTable Table(uint32_t wire, uint32_t type, Addressing a,
                               const MethodRow (&rows)[N]) {
    return InterfaceTable{wire, type, a, rows, N};
}

// One per unit that defines interfaces.
extern const InterfaceTable kUnknownTable;
extern const InterfaceTable kRootTable;
extern const InterfaceTable kCallbackMgrTable;
extern const InterfaceTable kAdapterMgrTable;
extern const InterfaceTable kDeviceTable;
extern const InterfaceTable kFeatureSetTable;
extern const InterfaceTable kMixerTable;
extern const InterfaceTable kMixerLineTable;
extern const InterfaceTable kProfileTable;
extern const InterfaceTable kRemoteTable;
extern const InterfaceTable kCorvelTable;
extern const InterfaceTable kUnitMgrTable;
extern const InterfaceTable kUnitTable;
extern const InterfaceTable kChannelMgrTable;
extern const InterfaceTable kChannelTable;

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
// Hands out the primary id of `node` and writes it at `offset`; E_OUTOFMEMORY when the
// reference count is at its limit.
int32_t YieldNode(Call& call, uint32_t node, uint32_t slot, uint32_t offset);

// diagnostics.cpp: the seven event counters as words from `offset`, and the diagnostics row.
void WriteCounters(Call& call, uint32_t offset);
bool MeasureDiagnostics(const Reader& in, uint32_t* replyLength);
int32_t Diagnostics(Call& call);

}  // namespace kxdrv

#endif
