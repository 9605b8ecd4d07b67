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

}  // namespace

template <>
std::vector<Case> UnitMgrTable::Cases(BYTE* m, DWORD id) {
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(15, method, id); };
    const Memory noObject = Words({0});
    // clang-format off
    return {
        {"Slot3 \"\"", Sent(1), [](U* u, BYTE* m) { return u->Slot3("", WordAt(m, 0)); },
         H(0) + One(0) + Words({AddressAt(m, 0)}), 8, Replied(1), Replied(1), 1},
        {"Slot3 \"abcde\"", Sent(1), [](U* u, BYTE* m) { return u->Slot3("abcde", WordAt(m, 0)); },
         H(0) + Memory{'a', 'b', 'c', 'd', 'e', 0} + Words({AddressAt(m, 0)}), 8, Replied(1),
         Replied(1), 1},
        {"Slot4", kNone, [](U* u, BYTE*) { return u->Slot4(0x41); },
         H(1) + Words({0x41}), 8, kUnread, kNone},
        {"Slot5", Sent(1) + kStale,
         [](U* u, BYTE* m) { return u->Slot5(0x51, WordAt(m, 0), UnitAt(m, 4)); },
         H(2) + Words({0x51}) + Sent(1) + Words({AddressAt(m, 4)}), 8, noObject,
         Sent(1) + noObject, 0, 4, E_INVALIDARG},
        {"Slot6", kNone, [](U* u, BYTE*) { return u->Slot6(nullptr); },
         H(3) + Words({0}), 8, kUnread, kNone},
        // A success with no object is a success with a null unit.
        {"Slot7", kStale, [](U* u, BYTE* m) { return u->Slot7(UnitAt(m, 0)); },
         H(4) + Words({AddressAt(m, 0)}), 8, noObject, noObject, 0, 0},
        {"Slot8", Sent(1), [](U* u, BYTE* m) { return u->Slot8(nullptr, WordAt(m, 0)); },
         H(5) + Words({0, AddressAt(m, 0)}), 8, Replied(1), Replied(1)},
        {"Slot9", kNone, [](U* u, BYTE*) { return u->Slot9(nullptr); },
         H(6) + Words({0}), 8, kUnread, kNone},
        {"Slot10", kNone, [](U* u, BYTE*) { return u->Slot10(nullptr); },
         H(7) + Words({0}), 8, kUnread, kNone},
        {"Slot11", kNone, [](U* u, BYTE*) { return u->Slot11(nullptr); },
         H(8) + Words({0}), 8, kUnread, kNone},
        {"Slot12", kNone, [](U* u, BYTE*) { return u->Slot12(nullptr); },
         H(9) + Words({0}), 8, kUnread, kNone},
        {"Slot13", Sent(1), [](U* u, BYTE* m) { return u->Slot13(0x131, WordAt(m, 0)); },
         H(10) + Words({0x131}) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot14", Sent(32), [](U* u, BYTE* m) { return u->Slot14(0x141, 0x142, WordAt(m, 0)); },
         H(11) + Words({0x141, 0x142}) + Sent(32), 132, Replied(32), Replied(32)},
        {"Slot15 N=0", kNone, [](U* u, BYTE* m) { return u->Slot15(0x151, 0x152, 0, WordAt(m, 0)); },
         H(12) + Words({0x151, 0x152, 0}), 4, kNone, kNone, 2},
        {"Slot15 N=40", Sent(40),
         [](U* u, BYTE* m) { return u->Slot15(0x151, 0x152, 40, WordAt(m, 0)); },
         H(12) + Words({0x151, 0x152, 40}) + Sent(40), 164, Replied(40), Replied(40), 2},
    };
    // clang-format on
}

template <>
std::vector<RefusalCase<IDrvUnitMgr>> UnitMgrTable::Refusals() {
    // clang-format off
    return {
        {"Slot3 null string", [](U* u, BYTE* m) { return u->Slot3(nullptr, WordAt(m, 0)); }, E_POINTER},
        {"Slot3 null output", [](U* u, BYTE*) { return u->Slot3("abc", nullptr); }, E_POINTER},
        {"Slot5 null output", [](U* u, BYTE* m) { return u->Slot5(1, WordAt(m, 0), nullptr); }, E_POINTER},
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
    // clang-format on
}

template <>
std::vector<CountLimitCase<IDrvUnitMgr>> UnitMgrTable::CountLimits() {
    // 4N + 24 bytes at most 0xFFFFFFFF.
    return {{"Slot15", [](U* u, DWORD n, BYTE* m) { return u->Slot15(1, 2, n, WordAt(m, 0)); },
             0x3FFFFFF9}};
}

}  // namespace kxtest
