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

std::vector<WireCase<IDrvChannel>> ChannelCases(BYTE*, DWORD id) {
    using Row = WireCase<IDrvChannel>;
    using C = IDrvChannel;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(161, method, id); };
    const Memory triple = Sent(2) + One(0xD1);
    const Memory repliedTriple = Replied(2) + One(0x6A);
    const Memory block = WordRun(1024, 0xB10C0000);
    return {Row("Slot3")
                .Before(triple + kPadding)
                .Calls([](C* c, BYTE* m) { return c->Slot3(TripleAt(m)); })
                .Sends(H(0) + triple)
                .Offers(13)
                .Answers(repliedTriple)
                .After(repliedTriple + kPadding),
            Row("Slot4")
                .Before(triple + kPadding)
                .Calls([](C* c, BYTE* m) { return c->Slot4(TripleAt(m)); })
                .Sends(H(1) + triple)
                .Offers(13)
                .Answers(repliedTriple)
                .After(repliedTriple + kPadding),
            Row("Slot5")
                .Before(kNone)
                .Calls([](C* c, BYTE*) { return c->Slot5(0x55); })
                .Sends(H(2) + Words({0x55}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot6")
                .Before(Sent(1))
                .Calls([](C* c, BYTE* m) { return c->Slot6(WordAt(m, 0)); })
                .Sends(H(3) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot7")
                .Before(block)
                .Calls([](C* c, BYTE* m) {
                    return c->Slot7(reinterpret_cast<const KxChannelBlock*>(m));
                })
                .Sends(H(4) + block)
                .Offers(8)
                .Answers(kUnread)
                .After(block)
                .Allocates(1),
            Row("Slot8")
                .Before(kNone)
                .Calls([](C* c, BYTE*) { return c->Slot8(); })
                .Sends(H(5))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot9")
                .Before(kNone)
                .Calls([](C* c, BYTE*) { return c->Slot9(); })
                .Sends(H(6))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot10")
                .Before(kNone)
                .Calls([](C* c, BYTE*) { return c->Slot10(); })
                .Sends(H(7))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone)};
}

std::vector<RefusalCase<IDrvChannel>> ChannelRefusals() {
    using C = IDrvChannel;
    return {
        {"Slot3 null triple", [](C* c, BYTE*) { return c->Slot3(nullptr); }, E_POINTER},
        {"Slot4 null triple", [](C* c, BYTE*) { return c->Slot4(nullptr); }, E_POINTER},
        {"Slot6 null value", [](C* c, BYTE*) { return c->Slot6(nullptr); }, E_POINTER},
        {"Slot7 null block", [](C* c, BYTE*) { return c->Slot7(nullptr); }, E_POINTER},
    };
}

// The record's u8 puts the out address at 45 and the reply's object id at 37: both unaligned.
std::vector<WireCase<IDrvChannelMgr>> ChannelMgrCases(BYTE* m, DWORD id) {
    using Row = WireCase<IDrvChannelMgr>;
    using C = IDrvChannelMgr;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(160, method, id); };
    const Memory record = ByteRun(32, 0xD0) + One(0xF1);
    const Memory repliedRecord = ByteRun(32, 0x60) + One(0x9E);
    const Memory stale = Words({0xDEADBEEF});
    const Memory noObject = Words({0});
    return {Row("Slot3")
                .Before(record + kPadding + stale)
                .Calls([](C* c, BYTE* m) {
                    return c->Slot3(reinterpret_cast<KxChannelRecord*>(m),
                                    reinterpret_cast<IDrvChannel**>(m + 36));
                })
                .Sends(H(0) + record + Words({AddressAt(m, 36)}))
                .Offers(41)
                .Answers(repliedRecord + noObject)
                .After(repliedRecord + kPadding + noObject)
                .YieldsAt(36)
                .SucceedsWith(E_INVALIDARG),
            Row("Slot4")
                .Before(Sent(13))
                .Calls([](C* c, BYTE* m) { return c->Slot4(WordAt(m, 0)); })
                .Sends(H(1) + Sent(13))
                .Offers(56)
                .Answers(Replied(13))
                .After(Replied(13))};
}

std::vector<RefusalCase<IDrvChannelMgr>> ChannelMgrRefusals() {
    using C = IDrvChannelMgr;
    return {
        {"Slot3 null record",
         [](C* c, BYTE*) {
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

}  // namespace

const WireRows<IDrvChannel> kWireDrvChannel = {ChannelCases, ChannelRefusals};
const WireRows<IDrvChannelMgr> kWireDrvChannelMgr = {ChannelMgrCases, ChannelMgrRefusals};

}  // namespace kxtest
