// IDrvChannel and IDrvChannelMgr: one row per slot.
#include "row_values.h"
#include "tables.h"

namespace kxtest {
namespace {

// Builds the rows for the channel and channel manager slots, whose records end in a single byte
// and so are followed by padding in the caller's memory. Rows for these records keep the padding
// in the memory before and after the call but leave it out of the request and the reply, which
// shows that just the record's own bytes travel and that the padding is not overwritten.
const Memory kPadding = {0xDD, 0xDD, 0xDD};  // the caller's bytes after a record's last byte

KxChannelTriple* TripleAt(BYTE* m) {
    return reinterpret_cast<KxChannelTriple*>(m);
}

}  // namespace

template <>
std::vector<WireCase<IDrvChannel>> ChannelTable::Cases(BYTE*, DWORD id) {
    using C = IDrvChannel;
    // Here the method number is the slot less three, from 0 for Slot3 to 7 for Slot10.
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(161, method, id); };
    // Two words and a byte make 9 bytes on the wire, so the reply is 4 + 9 = 13 bytes; with the
    // padding the triple takes 12 in memory.
    const Memory triple = Sent(2) + One(0xD1);
    const Memory repliedTriple = Replied(2) + One(0x6A);
    // The block is 1024 words, 4096 bytes. Slot7 takes it as const, so its row expects the same
    // memory afterwards.
    const Memory block = WordRun(1024, 0xB10C0000);
    // clang-format off
    return {
        {"Slot3", triple + kPadding, [](C* c, BYTE* m) { return c->Slot3(TripleAt(m)); },
         H(0) + triple, 13, repliedTriple, repliedTriple + kPadding},
        {"Slot4", triple + kPadding, [](C* c, BYTE* m) { return c->Slot4(TripleAt(m)); },
         H(1) + triple, 13, repliedTriple, repliedTriple + kPadding},
        {"Slot5", kNone, [](C* c, BYTE*) { return c->Slot5(0x55); },
         H(2) + Words({0x55}), 8, kUnread, kNone},
        {"Slot6", Sent(1), [](C* c, BYTE* m) { return c->Slot6(WordAt(m, 0)); },
         H(3) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot7", block,
         [](C* c, BYTE* m) { return c->Slot7(reinterpret_cast<const KxChannelBlock*>(m)); },
         H(4) + block, 8, kUnread, block, 1},
        {"Slot8", kNone, [](C* c, BYTE*) { return c->Slot8(); }, H(5), 8, kUnread, kNone},
        {"Slot9", kNone, [](C* c, BYTE*) { return c->Slot9(); }, H(6), 8, kUnread, kNone},
        {"Slot10", kNone, [](C* c, BYTE*) { return c->Slot10(); }, H(7), 8, kUnread, kNone},
    };
    // clang-format on
}

template <>
std::vector<RefusalCase<IDrvChannel>> ChannelTable::Refusals() {
    using C = IDrvChannel;
    // Slot5 takes a plain value and Slot8 to Slot10 take nothing, so they have no pointer to
    // refuse.
    return {
        {"Slot3 null triple", [](C* c, BYTE*) { return c->Slot3(nullptr); }, E_POINTER},
        {"Slot4 null triple", [](C* c, BYTE*) { return c->Slot4(nullptr); }, E_POINTER},
        {"Slot6 null value", [](C* c, BYTE*) { return c->Slot6(nullptr); }, E_POINTER},
        {"Slot7 null block", [](C* c, BYTE*) { return c->Slot7(nullptr); }, E_POINTER},
    };
}

// The record's u8 puts the out address at 45 and the reply's object id at 37: both unaligned.
template <>
std::vector<WireCase<IDrvChannelMgr>> ChannelMgrTable::Cases(BYTE* m, DWORD id) {
    using C = IDrvChannelMgr;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(160, method, id); };
    // The record is 32 + 1 = 33 bytes, so the reply is 4 for the HRESULT, 33 for the record and 4
    // for the object id: 41.
    const Memory record = ByteRun(32, 0xD0) + One(0xF1);
    const Memory repliedRecord = ByteRun(32, 0x60) + One(0x9E);
    // The out pointer starts stale and the reply carries object id 0, so the row shows that it is
    // overwritten with null.
    const Memory stale = Words({0xDEADBEEF});
    const Memory noObject = Words({0});
    // clang-format off
    return {
        {"Slot3", record + kPadding + stale,
         [](C* c, BYTE* m) {
             // The record and its padding fill 36 bytes and the out pointer comes right after. The
             // expected request holds that pointer's address, so the row must run on the same
             // memory that was given to Cases.
             return c->Slot3(reinterpret_cast<KxChannelRecord*>(m),
                             reinterpret_cast<IDrvChannel**>(m + 36));
         },
         H(0) + record + Words({AddressAt(m, 36)}), 41, repliedRecord + noObject,
         repliedRecord + kPadding + noObject, 0, 36, E_INVALIDARG},
        {"Slot4", Sent(13), [](C* c, BYTE* m) { return c->Slot4(WordAt(m, 0)); },
         H(1) + Sent(13), 56, Replied(13), Replied(13)},
    };
    // clang-format on
}

template <>
std::vector<RefusalCase<IDrvChannelMgr>> ChannelMgrTable::Refusals() {
    using C = IDrvChannelMgr;
    return {
        {"Slot3 null record",
         [](C* c, BYTE*) {
             // A valid output leaves the null record as the only reason to refuse.
             IDrvChannel* channel = nullptr;
             return c->Slot3(nullptr, &channel);
         },
         E_POINTER},
        {"Slot3 null output",
         [](C* c, BYTE* m) { return c->Slot3(reinterpret_cast<KxChannelRecord*>(m), nullptr); },
         E_POINTER},
        {"Slot4 null array", [](C* c, BYTE*) { return c->Slot4(nullptr); }, E_POINTER},
    };
}

}  // namespace kxtest
