// IDrvUnit: one row per slot, two where a count changes the record's shape.
#include "row_values.h"
#include "tables.h"

namespace kxtest {
namespace {

using Case = WireCase<IDrvUnit>;
using U = IDrvUnit;

}  // namespace

template <>
std::vector<Case> UnitTable::Cases(BYTE*, DWORD id) {
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(14, method, id); };
    const Memory value16 = ByteRun(16, 0xD0);
    // clang-format off
    return {
        {"Slot3", kNone, [](U* u, BYTE*) { return u->Slot3(0x31, 0x32); },
         H(0) + Words({0x31, 0x32}), 8, kUnread, kNone},
        {"Slot4", kNone, [](U* u, BYTE*) { return u->Slot4(0x41, 0x42); },
         H(1) + Words({0x41, 0x42}), 8, kUnread, kNone},
        {"Slot5", kNone, [](U* u, BYTE*) { return u->Slot5(0x51, 0x52, 0x53, 0x54); },
         H(2) + Words({0x51, 0x52, 0x53, 0x54}), 8, kUnread, kNone},
        {"Slot6", Sent(6), [](U* u, BYTE* m) { return u->Slot6(0x61, WordAt(m, 0)); },
         H(3) + Words({0x61}) + Sent(6), 8, kUnread, Sent(6)},
        {"Slot7", Sent(1), [](U* u, BYTE* m) { return u->Slot7(0x71, WordAt(m, 0)); },
         H(4) + Words({0x71}) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot8", Sent(1), [](U* u, BYTE* m) { return u->Slot8(0x81, WordAt(m, 0)); },
         H(5) + Words({0x81}) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot9", Sent(3),
         [](U* u, BYTE* m) { return u->Slot9(0x91, WordAt(m, 0), WordAt(m, 1), WordAt(m, 2)); },
         H(6) + Words({0x91}) + Sent(3), 16, Replied(3), Replied(3)},
        {"Slot10", Sent(6), [](U* u, BYTE* m) { return u->Slot10(0xA1, WordAt(m, 0)); },
         H(7) + Words({0xA1}) + Sent(6), 28, Replied(6), Replied(6)},
        {"Slot11 n=0", kNone, [](U* u, BYTE* m) { return u->Slot11(0, WordAt(m, 0)); },
         H(8) + Words({0}), 4, kNone, kNone, 2},
        {"Slot11 n=3", Sent(3), [](U* u, BYTE* m) { return u->Slot11(3, WordAt(m, 0)); },
         H(8) + Words({3}) + Sent(3), 16, Replied(3), Replied(3), 2},
        {"Slot12 n=2", Sent(2), [](U* u, BYTE* m) { return u->Slot12(2, WordAt(m, 0)); },
         H(9) + Words({2}) + Sent(2), 8, kUnread, Sent(2), 1},
        {"Slot13", One(0xD1), [](U* u, BYTE* m) { return u->Slot13(0x131, m); },
         H(10) + Words({0x131}) + One(0xD1), 5, One(0x6A), One(0x6A)},
        {"Slot14", kNone, [](U* u, BYTE*) { return u->Slot14(0x141, 0x142, 0x143); },
         H(11) + Words({0x141, 0x142, 0x143}), 8, kUnread, kNone},
        {"Slot15", kNone, [](U* u, BYTE*) { return u->Slot15(0x151, 0x152, 0x153); },
         H(12) + Words({0x151, 0x152, 0x153}), 8, kUnread, kNone},
        {"Slot16", kNone, [](U* u, BYTE*) { return u->Slot16(0x161, 0x162, 0x163, 0x164, 0x165); },
         H(13) + Words({0x161, 0x162, 0x163, 0x164, 0x165}), 8, kUnread, kNone},
        {"Slot17", Sent(6), [](U* u, BYTE* m) { return u->Slot17(0x171, 0x172, WordAt(m, 0)); },
         H(14) + Words({0x171, 0x172}) + Sent(6), 8, kUnread, Sent(6)},
        {"Slot18", Sent(1), [](U* u, BYTE* m) { return u->Slot18(0x181, 0x182, WordAt(m, 0)); },
         H(15) + Words({0x181, 0x182}) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot19", Sent(1), [](U* u, BYTE* m) { return u->Slot19(0x191, 0x192, WordAt(m, 0)); },
         H(16) + Words({0x191, 0x192}) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot20", Sent(3),
         [](U* u, BYTE* m) {
             return u->Slot20(0x201, 0x202, WordAt(m, 0), WordAt(m, 1), WordAt(m, 2));
         },
         H(17) + Words({0x201, 0x202}) + Sent(3), 16, Replied(3), Replied(3)},
        {"Slot21", Sent(6), [](U* u, BYTE* m) { return u->Slot21(0x211, 0x212, WordAt(m, 0)); },
         H(18) + Words({0x211, 0x212}) + Sent(6), 28, Replied(6), Replied(6)},
        {"Slot22 n=1", Sent(1), [](U* u, BYTE* m) { return u->Slot22(1, WordAt(m, 0)); },
         H(19) + Words({1}) + Sent(1), 8, kUnread, Sent(1), 1},
        {"Slot23 n=2", Sent(2), [](U* u, BYTE* m) { return u->Slot23(2, WordAt(m, 0)); },
         H(20) + Words({2}) + Sent(2), 8, kUnread, Sent(2), 1},
        {"Slot24 n=3", Sent(3), [](U* u, BYTE* m) { return u->Slot24(3, WordAt(m, 0)); },
         H(21) + Words({3}) + Sent(3), 8, kUnread, Sent(3), 1},
        {"Slot25 n=4", Sent(4), [](U* u, BYTE* m) { return u->Slot25(4, WordAt(m, 0)); },
         H(22) + Words({4}) + Sent(4), 8, kUnread, Sent(4), 1},
        {"Slot26", kNone, [](U* u, BYTE*) { return u->Slot26(0x261); },
         H(23) + Words({0x261}), 8, kUnread, kNone},
        {"Slot27", kNone, [](U* u, BYTE*) { return u->Slot27(0x271); },
         H(24) + Words({0x271}), 8, kUnread, kNone},
        {"Slot28", kNone, [](U* u, BYTE*) { return u->Slot28(0x281); },
         H(25) + Words({0x281}), 8, kUnread, kNone},
        {"Slot29", kNone, [](U* u, BYTE*) { return u->Slot29(0x291); },
         H(26) + Words({0x291}), 8, kUnread, kNone},
        {"Slot30 n=2", Sent(2), [](U* u, BYTE* m) { return u->Slot30(2, WordAt(m, 0)); },
         H(27) + Words({2}) + Sent(2), 12, Replied(2), Replied(2), 2},
        {"Slot31 n=3", Sent(3), [](U* u, BYTE* m) { return u->Slot31(3, WordAt(m, 0)); },
         H(28) + Words({3}) + Sent(3), 8, kUnread, Sent(3), 1},
        {"Slot32", One(0xD2), [](U* u, BYTE* m) { return u->Slot32(0x321, m); },
         H(29) + Words({0x321}) + One(0xD2), 5, One(0x6B), One(0x6B)},
        {"Slot33", Sent(1),
         [](U* u, BYTE* m) { return u->Slot33(0x331, 0x332, 0x333, 0x334, WordAt(m, 0)); },
         H(30) + Words({0x331, 0x332, 0x333, 0x334}) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot34", Sent(1), [](U* u, BYTE* m) { return u->Slot34(0x341, 0x342, WordAt(m, 0)); },
         H(31) + Words({0x341, 0x342}) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot35", Sent(1), [](U* u, BYTE* m) { return u->Slot35(0x351, 0x352, WordAt(m, 0)); },
         H(32) + Words({0x351, 0x352}) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot36 n=2", Sent(2), [](U* u, BYTE* m) { return u->Slot36(0x361, 2, WordAt(m, 0)); },
         H(33) + Words({0x361, 2}) + Sent(2), 8, kUnread, Sent(2), 1},
        {"Slot37 n=0", kNone, [](U* u, BYTE* m) { return u->Slot37(0x371, 0, WordAt(m, 0)); },
         H(34) + Words({0x371, 0}), 4, kNone, kNone, 2},
        {"Slot37 n=5", Sent(5), [](U* u, BYTE* m) { return u->Slot37(0x371, 5, WordAt(m, 0)); },
         H(34) + Words({0x371, 5}) + Sent(5), 24, Replied(5), Replied(5), 2},
        {"Slot38", kNone, [](U* u, BYTE*) { return u->Slot38(0x381); },
         H(35) + Words({0x381}), 8, kUnread, kNone},
        {"Slot39", kNone, [](U* u, BYTE*) { return u->Slot39(0x391); },
         H(36) + Words({0x391}), 8, kUnread, kNone},
        {"Slot40", kNone, [](U* u, BYTE*) { return u->Slot40(0x401); },
         H(37) + Words({0x401}), 8, kUnread, kNone},
        {"Slot41", Sent(1), [](U* u, BYTE* m) { return u->Slot41(WordAt(m, 0)); },
         H(38) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot42", One(0xD3), [](U* u, BYTE* m) { return u->Slot42(0x421, m); },
         H(39) + Words({0x421}) + One(0xD3), 5, One(0x6C), One(0x6C)},
        {"Slot43", Sent(1), [](U* u, BYTE* m) { return u->Slot43(0x431, WordAt(m, 0)); },
         H(40) + Words({0x431}) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot44", Sent(1), [](U* u, BYTE* m) { return u->Slot44(0x441, WordAt(m, 0)); },
         H(41) + Words({0x441}) + Sent(1), 8, Replied(1), Replied(1)},
        {"Slot45", Sent(2), [](U* u, BYTE* m) { return u->Slot45(0x451, WordAt(m, 0)); },
         H(42) + Words({0x451}) + Sent(2), 12, Replied(2), Replied(2)},
        {"Slot46", Sent(32), [](U* u, BYTE* m) { return u->Slot46(0x461, WordAt(m, 0)); },
         H(43) + Words({0x461}) + Sent(32), 132, Replied(32), Replied(32)},
        {"Slot47", One(0xD4), [](U* u, BYTE* m) { return u->Slot47(0x471, m); },
         H(46) + Words({0x471}) + One(0xD4), 5, One(0x6D), One(0x6D)},
        {"Slot48", kNone, [](U* u, BYTE*) { return u->Slot48(0x481); },
         H(44) + Words({0x481}), 8, kUnread, kNone},
        {"Slot49", kNone, [](U* u, BYTE*) { return u->Slot49(0x491); },
         H(45) + Words({0x491}), 8, kUnread, kNone},
        {"Slot50 n=3", value16 + ByteRun(3, 0xE0),
         [](U* u, BYTE* m) { return u->Slot50(m, 0x502, 0x503, m + 16, 3); },
         H(48) + value16 + Words({0x502, 0x503, 3}) + ByteRun(3, 0xE0), 8, kUnread,
         value16 + ByteRun(3, 0xE0), 1},
        {"Slot51 n=0", value16, [](U* u, BYTE* m) { return u->Slot51(m, 0x512, 0x513, m + 16, 0); },
         H(47) + value16 + Words({0x512, 0x513, 0}), 8, kUnread, value16, 2},
        {"Slot51 n=6", value16 + ByteRun(6, 0xE0),
         [](U* u, BYTE* m) { return u->Slot51(m, 0x512, 0x513, m + 16, 6); },
         H(47) + value16 + Words({0x512, 0x513, 6}) + ByteRun(6, 0xE0), 14,
         ByteRun(6, 0x60) + kUnread, value16 + ByteRun(6, 0x60), 2},
    };
    // clang-format on
}

template <>
std::vector<RefusalCase<IDrvUnit>> UnitTable::Refusals() {
    // clang-format off
    return {
        {"Slot6 null array", [](U* u, BYTE*) { return u->Slot6(1, nullptr); }, E_POINTER},
        {"Slot7 null value", [](U* u, BYTE*) { return u->Slot7(1, nullptr); }, E_POINTER},
        {"Slot8 null value", [](U* u, BYTE*) { return u->Slot8(1, nullptr); }, E_POINTER},
        {"Slot9 null second value", [](U* u, BYTE* m) { return u->Slot9(1, WordAt(m, 0), nullptr, WordAt(m, 1)); }, E_POINTER},
        {"Slot10 null array", [](U* u, BYTE*) { return u->Slot10(1, nullptr); }, E_POINTER},
        {"Slot11 null array", [](U* u, BYTE*) { return u->Slot11(2, nullptr); }, E_POINTER},
        {"Slot12 null array", [](U* u, BYTE*) { return u->Slot12(2, nullptr); }, E_POINTER},
        {"Slot13 null byte", [](U* u, BYTE*) { return u->Slot13(1, nullptr); }, E_POINTER},
        {"Slot17 null array", [](U* u, BYTE*) { return u->Slot17(1, 2, nullptr); }, E_POINTER},
        {"Slot18 null value", [](U* u, BYTE*) { return u->Slot18(1, 2, nullptr); }, E_POINTER},
        {"Slot19 null value", [](U* u, BYTE*) { return u->Slot19(1, 2, nullptr); }, E_POINTER},
        {"Slot20 null last value", [](U* u, BYTE* m) { return u->Slot20(1, 2, WordAt(m, 0), WordAt(m, 1), nullptr); }, E_POINTER},
        {"Slot21 null array", [](U* u, BYTE*) { return u->Slot21(1, 2, nullptr); }, E_POINTER},
        {"Slot22 null array", [](U* u, BYTE*) { return u->Slot22(1, nullptr); }, E_POINTER},
        {"Slot23 null array", [](U* u, BYTE*) { return u->Slot23(1, nullptr); }, E_POINTER},
        {"Slot24 null array", [](U* u, BYTE*) { return u->Slot24(1, nullptr); }, E_POINTER},
        {"Slot25 null array", [](U* u, BYTE*) { return u->Slot25(1, nullptr); }, E_POINTER},
        {"Slot30 null array", [](U* u, BYTE*) { return u->Slot30(1, nullptr); }, E_POINTER},
        {"Slot31 null array", [](U* u, BYTE*) { return u->Slot31(1, nullptr); }, E_POINTER},
        {"Slot32 null byte", [](U* u, BYTE*) { return u->Slot32(1, nullptr); }, E_POINTER},
        {"Slot33 null value", [](U* u, BYTE*) { return u->Slot33(1, 2, 3, 4, nullptr); }, E_POINTER},
        {"Slot34 null value", [](U* u, BYTE*) { return u->Slot34(1, 2, nullptr); }, E_POINTER},
        {"Slot35 null value", [](U* u, BYTE*) { return u->Slot35(1, 2, nullptr); }, E_POINTER},
        {"Slot36 null array", [](U* u, BYTE*) { return u->Slot36(1, 2, nullptr); }, E_POINTER},
        {"Slot37 null array", [](U* u, BYTE*) { return u->Slot37(1, 2, nullptr); }, E_POINTER},
        {"Slot41 null value", [](U* u, BYTE*) { return u->Slot41(nullptr); }, E_POINTER},
        {"Slot42 null byte", [](U* u, BYTE*) { return u->Slot42(1, nullptr); }, E_POINTER},
        {"Slot43 null value", [](U* u, BYTE*) { return u->Slot43(1, nullptr); }, E_POINTER},
        {"Slot44 null value", [](U* u, BYTE*) { return u->Slot44(1, nullptr); }, E_POINTER},
        {"Slot45 null array", [](U* u, BYTE*) { return u->Slot45(1, nullptr); }, E_POINTER},
        {"Slot46 null array", [](U* u, BYTE*) { return u->Slot46(1, nullptr); }, E_POINTER},
        {"Slot47 null byte", [](U* u, BYTE*) { return u->Slot47(1, nullptr); }, E_POINTER},
        {"Slot50 null value", [](U* u, BYTE* m) { return u->Slot50(nullptr, 1, 2, m, 3); }, E_POINTER},
        {"Slot50 null bytes", [](U* u, BYTE* m) { return u->Slot50(m, 1, 2, nullptr, 3); }, E_POINTER},
        {"Slot51 null value", [](U* u, BYTE* m) { return u->Slot51(nullptr, 1, 2, m, 6); }, E_POINTER},
        {"Slot51 null bytes", [](U* u, BYTE* m) { return u->Slot51(m, 1, 2, nullptr, 6); }, E_POINTER},
    };
    // clang-format on
}

template <>
std::vector<CountLimitCase<IDrvUnit>> UnitTable::CountLimits() {
    // 4n + 16, 4n + 20 and n + 40 bytes at most 0xFFFFFFFF.
    constexpr DWORD kCounted = 0x3FFFFFFB;
    constexpr DWORD kLeadAndCounted = 0x3FFFFFFA;
    constexpr DWORD kByteBlock = 0xFFFFFFD7;
    // clang-format off
    return {
        {"Slot11", [](U* u, DWORD n, BYTE* m) { return u->Slot11(n, WordAt(m, 0)); }, kCounted},
        {"Slot12", [](U* u, DWORD n, BYTE* m) { return u->Slot12(n, WordAt(m, 0)); }, kCounted},
        {"Slot22", [](U* u, DWORD n, BYTE* m) { return u->Slot22(n, WordAt(m, 0)); }, kCounted},
        {"Slot23", [](U* u, DWORD n, BYTE* m) { return u->Slot23(n, WordAt(m, 0)); }, kCounted},
        {"Slot24", [](U* u, DWORD n, BYTE* m) { return u->Slot24(n, WordAt(m, 0)); }, kCounted},
        {"Slot25", [](U* u, DWORD n, BYTE* m) { return u->Slot25(n, WordAt(m, 0)); }, kCounted},
        {"Slot30", [](U* u, DWORD n, BYTE* m) { return u->Slot30(n, WordAt(m, 0)); }, kCounted},
        {"Slot31", [](U* u, DWORD n, BYTE* m) { return u->Slot31(n, WordAt(m, 0)); }, kCounted},
        {"Slot36", [](U* u, DWORD n, BYTE* m) { return u->Slot36(1, n, WordAt(m, 0)); }, kLeadAndCounted},
        {"Slot37", [](U* u, DWORD n, BYTE* m) { return u->Slot37(1, n, WordAt(m, 0)); }, kLeadAndCounted},
        {"Slot50", [](U* u, DWORD n, BYTE* m) { return u->Slot50(m, 1, 2, m, n); }, kByteBlock},
        {"Slot51", [](U* u, DWORD n, BYTE* m) { return u->Slot51(m, 1, 2, m, n); }, kByteBlock},
    };
    // clang-format on
}

}  // namespace kxtest
