// IDrvUnitMgr: one row per slot, two for the string and the counted array. Interface-pointer
// arguments are null here (sent as 0); the yields get an object id of 0, which makes no unit.
#include "row_values.h"
#include "tables.h"

namespace kxtest {
namespace {

using Case = WireCase<IDrvUnitMgr>;
using U = IDrvUnitMgr;

IDrvUnit** UnitAt(BYTE* m, size_t offset) {
    return reinterpret_cast<IDrvUnit**>(m + offset);
}

std::vector<Case> UnitMgrCases(BYTE* m, DWORD id) {
    using Row = Case;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(15, method, id); };
    const Memory noObject = Words({0});
    return {Row("Slot3 \"\"")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot3("", WordAt(m, 0)); })
                .Sends(H(0) + One(0) + Words({AddressAt(m, 0)}))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1))
                .Allocates(1),
            Row("Slot3 \"abcde\"")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot3("abcde", WordAt(m, 0)); })
                .Sends(H(0) + Memory{'a', 'b', 'c', 'd', 'e', 0} + Words({AddressAt(m, 0)}))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1))
                .Allocates(1),
            Row("Slot4")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot4(0x41); })
                .Sends(H(1) + Words({0x41}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot5")
                .Before(Sent(1) + kStale)
                .Calls([](U* u, BYTE* m) { return u->Slot5(0x51, WordAt(m, 0), UnitAt(m, 4)); })
                .Sends(H(2) + Words({0x51}) + Sent(1) + Words({AddressAt(m, 4)}))
                .Offers(8)
                .Answers(noObject)
                .After(Sent(1) + noObject)
                .YieldsAt(4)
                .SucceedsWith(E_INVALIDARG),
            Row("Slot6")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot6(nullptr); })
                .Sends(H(3) + Words({0}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            // A success with no object is a success with a null unit.
            Row("Slot7")
                .Before(kStale)
                .Calls([](U* u, BYTE* m) { return u->Slot7(UnitAt(m, 0)); })
                .Sends(H(4) + Words({AddressAt(m, 0)}))
                .Offers(8)
                .Answers(noObject)
                .After(noObject)
                .YieldsAt(0),
            Row("Slot8")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot8(nullptr, WordAt(m, 0)); })
                .Sends(H(5) + Words({0, AddressAt(m, 0)}))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot9")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot9(nullptr); })
                .Sends(H(6) + Words({0}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot10")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot10(nullptr); })
                .Sends(H(7) + Words({0}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot11")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot11(nullptr); })
                .Sends(H(8) + Words({0}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot12")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot12(nullptr); })
                .Sends(H(9) + Words({0}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot13")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot13(0x131, WordAt(m, 0)); })
                .Sends(H(10) + Words({0x131}) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot14")
                .Before(Sent(32))
                .Calls([](U* u, BYTE* m) { return u->Slot14(0x141, 0x142, WordAt(m, 0)); })
                .Sends(H(11) + Words({0x141, 0x142}) + Sent(32))
                .Offers(132)
                .Answers(Replied(32))
                .After(Replied(32)),
            Row("Slot15 N=0")
                .Before(kNone)
                .Calls([](U* u, BYTE* m) { return u->Slot15(0x151, 0x152, 0, WordAt(m, 0)); })
                .Sends(H(12) + Words({0x151, 0x152, 0}))
                .Offers(4)
                .Answers(kNone)
                .After(kNone)
                .Allocates(2),
            Row("Slot15 N=40")
                .Before(Sent(40))
                .Calls([](U* u, BYTE* m) { return u->Slot15(0x151, 0x152, 40, WordAt(m, 0)); })
                .Sends(H(12) + Words({0x151, 0x152, 40}) + Sent(40))
                .Offers(164)
                .Answers(Replied(40))
                .After(Replied(40))
                .Allocates(2)};
}

std::vector<RefusalCase<IDrvUnitMgr>> UnitMgrRefusals() {
    return {
        {"Slot3 null string", [](U* u, BYTE* m) { return u->Slot3(nullptr, WordAt(m, 0)); },
         E_POINTER},
        {"Slot3 null output", [](U* u, BYTE*) { return u->Slot3("abc", nullptr); }, E_POINTER},
        {"Slot5 null output", [](U* u, BYTE* m) { return u->Slot5(1, WordAt(m, 0), nullptr); },
         E_POINTER},
        {"Slot5 null value",
         [](U* u, BYTE*) {
             IDrvUnit* unit = nullptr;
             return u->Slot5(1, nullptr, &unit);
         },
         E_POINTER},
        {"Slot7 null output", [](U* u, BYTE*) { return u->Slot7(nullptr); }, E_POINTER},
        {"Slot8 null output", [](U* u, BYTE*) { return u->Slot8(nullptr, nullptr); }, E_POINTER},
        {"Slot13 null value", [](U* u, BYTE*) { return u->Slot13(1, nullptr); }, E_POINTER},
        {"Slot14 null array", [](U* u, BYTE*) { return u->Slot14(1, 2, nullptr); }, E_POINTER},
        {"Slot15 null array", [](U* u, BYTE*) { return u->Slot15(1, 2, 3, nullptr); }, E_POINTER},
    };
}

std::vector<CountLimitCase<IDrvUnitMgr>> UnitMgrCountLimits() {
    // 4N + 24 bytes at most 0xFFFFFFFF.
    return {{"Slot15", [](U* u, DWORD n, BYTE* m) { return u->Slot15(1, 2, n, WordAt(m, 0)); },
             0x3FFFFFF9}};
}

}  // namespace

const WireRows<IDrvUnitMgr> kWireDrvUnitMgr = {UnitMgrCases, UnitMgrRefusals, UnitMgrCountLimits};

}  // namespace kxtest
