// IDrvUnit: one row per slot, two where a count changes the record's shape.
#include "row_values.h"
#include "tables.h"

namespace kxtest {
namespace {

using Case = WireCase<IDrvUnit>;
using U = IDrvUnit;

std::vector<Case> UnitCases(BYTE*, DWORD id) {
    using Row = Case;
    auto H = [id](DWORD method) -> Memory { return Bytes().Header(14, method, id); };
    const Memory value16 = ByteRun(16, 0xD0);
    return {Row("Slot3")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot3(0x31, 0x32); })
                .Sends(H(0) + Words({0x31, 0x32}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot4")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot4(0x41, 0x42); })
                .Sends(H(1) + Words({0x41, 0x42}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot5")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot5(0x51, 0x52, 0x53, 0x54); })
                .Sends(H(2) + Words({0x51, 0x52, 0x53, 0x54}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot6")
                .Before(Sent(6))
                .Calls([](U* u, BYTE* m) { return u->Slot6(0x61, WordAt(m, 0)); })
                .Sends(H(3) + Words({0x61}) + Sent(6))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(6)),
            Row("Slot7")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot7(0x71, WordAt(m, 0)); })
                .Sends(H(4) + Words({0x71}) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot8")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot8(0x81, WordAt(m, 0)); })
                .Sends(H(5) + Words({0x81}) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot9")
                .Before(Sent(3))
                .Calls([](U* u, BYTE* m) {
                    return u->Slot9(0x91, WordAt(m, 0), WordAt(m, 1), WordAt(m, 2));
                })
                .Sends(H(6) + Words({0x91}) + Sent(3))
                .Offers(16)
                .Answers(Replied(3))
                .After(Replied(3)),
            Row("Slot10")
                .Before(Sent(6))
                .Calls([](U* u, BYTE* m) { return u->Slot10(0xA1, WordAt(m, 0)); })
                .Sends(H(7) + Words({0xA1}) + Sent(6))
                .Offers(28)
                .Answers(Replied(6))
                .After(Replied(6)),
            Row("Slot11 n=0")
                .Before(kNone)
                .Calls([](U* u, BYTE* m) { return u->Slot11(0, WordAt(m, 0)); })
                .Sends(H(8) + Words({0}))
                .Offers(4)
                .Answers(kNone)
                .After(kNone)
                .Allocates(2),
            Row("Slot11 n=3")
                .Before(Sent(3))
                .Calls([](U* u, BYTE* m) { return u->Slot11(3, WordAt(m, 0)); })
                .Sends(H(8) + Words({3}) + Sent(3))
                .Offers(16)
                .Answers(Replied(3))
                .After(Replied(3))
                .Allocates(2),
            Row("Slot12 n=2")
                .Before(Sent(2))
                .Calls([](U* u, BYTE* m) { return u->Slot12(2, WordAt(m, 0)); })
                .Sends(H(9) + Words({2}) + Sent(2))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(2))
                .Allocates(1),
            Row("Slot13")
                .Before(One(0xD1))
                .Calls([](U* u, BYTE* m) { return u->Slot13(0x131, m); })
                .Sends(H(10) + Words({0x131}) + One(0xD1))
                .Offers(5)
                .Answers(One(0x6A))
                .After(One(0x6A)),
            Row("Slot14")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot14(0x141, 0x142, 0x143); })
                .Sends(H(11) + Words({0x141, 0x142, 0x143}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot15")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot15(0x151, 0x152, 0x153); })
                .Sends(H(12) + Words({0x151, 0x152, 0x153}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot16")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot16(0x161, 0x162, 0x163, 0x164, 0x165); })
                .Sends(H(13) + Words({0x161, 0x162, 0x163, 0x164, 0x165}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot17")
                .Before(Sent(6))
                .Calls([](U* u, BYTE* m) { return u->Slot17(0x171, 0x172, WordAt(m, 0)); })
                .Sends(H(14) + Words({0x171, 0x172}) + Sent(6))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(6)),
            Row("Slot18")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot18(0x181, 0x182, WordAt(m, 0)); })
                .Sends(H(15) + Words({0x181, 0x182}) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot19")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot19(0x191, 0x192, WordAt(m, 0)); })
                .Sends(H(16) + Words({0x191, 0x192}) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot20")
                .Before(Sent(3))
                .Calls([](U* u, BYTE* m) {
                    return u->Slot20(0x201, 0x202, WordAt(m, 0), WordAt(m, 1), WordAt(m, 2));
                })
                .Sends(H(17) + Words({0x201, 0x202}) + Sent(3))
                .Offers(16)
                .Answers(Replied(3))
                .After(Replied(3)),
            Row("Slot21")
                .Before(Sent(6))
                .Calls([](U* u, BYTE* m) { return u->Slot21(0x211, 0x212, WordAt(m, 0)); })
                .Sends(H(18) + Words({0x211, 0x212}) + Sent(6))
                .Offers(28)
                .Answers(Replied(6))
                .After(Replied(6)),
            Row("Slot22 n=1")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot22(1, WordAt(m, 0)); })
                .Sends(H(19) + Words({1}) + Sent(1))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(1))
                .Allocates(1),
            Row("Slot23 n=2")
                .Before(Sent(2))
                .Calls([](U* u, BYTE* m) { return u->Slot23(2, WordAt(m, 0)); })
                .Sends(H(20) + Words({2}) + Sent(2))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(2))
                .Allocates(1),
            Row("Slot24 n=3")
                .Before(Sent(3))
                .Calls([](U* u, BYTE* m) { return u->Slot24(3, WordAt(m, 0)); })
                .Sends(H(21) + Words({3}) + Sent(3))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(3))
                .Allocates(1),
            Row("Slot25 n=4")
                .Before(Sent(4))
                .Calls([](U* u, BYTE* m) { return u->Slot25(4, WordAt(m, 0)); })
                .Sends(H(22) + Words({4}) + Sent(4))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(4))
                .Allocates(1),
            Row("Slot26")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot26(0x261); })
                .Sends(H(23) + Words({0x261}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot27")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot27(0x271); })
                .Sends(H(24) + Words({0x271}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot28")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot28(0x281); })
                .Sends(H(25) + Words({0x281}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot29")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot29(0x291); })
                .Sends(H(26) + Words({0x291}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot30 n=2")
                .Before(Sent(2))
                .Calls([](U* u, BYTE* m) { return u->Slot30(2, WordAt(m, 0)); })
                .Sends(H(27) + Words({2}) + Sent(2))
                .Offers(12)
                .Answers(Replied(2))
                .After(Replied(2))
                .Allocates(2),
            Row("Slot31 n=3")
                .Before(Sent(3))
                .Calls([](U* u, BYTE* m) { return u->Slot31(3, WordAt(m, 0)); })
                .Sends(H(28) + Words({3}) + Sent(3))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(3))
                .Allocates(1),
            Row("Slot32")
                .Before(One(0xD2))
                .Calls([](U* u, BYTE* m) { return u->Slot32(0x321, m); })
                .Sends(H(29) + Words({0x321}) + One(0xD2))
                .Offers(5)
                .Answers(One(0x6B))
                .After(One(0x6B)),
            Row("Slot33")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) {
                    return u->Slot33(0x331, 0x332, 0x333, 0x334, WordAt(m, 0));
                })
                .Sends(H(30) + Words({0x331, 0x332, 0x333, 0x334}) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot34")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot34(0x341, 0x342, WordAt(m, 0)); })
                .Sends(H(31) + Words({0x341, 0x342}) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot35")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot35(0x351, 0x352, WordAt(m, 0)); })
                .Sends(H(32) + Words({0x351, 0x352}) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot36 n=2")
                .Before(Sent(2))
                .Calls([](U* u, BYTE* m) { return u->Slot36(0x361, 2, WordAt(m, 0)); })
                .Sends(H(33) + Words({0x361, 2}) + Sent(2))
                .Offers(8)
                .Answers(kUnread)
                .After(Sent(2))
                .Allocates(1),
            Row("Slot37 n=0")
                .Before(kNone)
                .Calls([](U* u, BYTE* m) { return u->Slot37(0x371, 0, WordAt(m, 0)); })
                .Sends(H(34) + Words({0x371, 0}))
                .Offers(4)
                .Answers(kNone)
                .After(kNone)
                .Allocates(2),
            Row("Slot37 n=5")
                .Before(Sent(5))
                .Calls([](U* u, BYTE* m) { return u->Slot37(0x371, 5, WordAt(m, 0)); })
                .Sends(H(34) + Words({0x371, 5}) + Sent(5))
                .Offers(24)
                .Answers(Replied(5))
                .After(Replied(5))
                .Allocates(2),
            Row("Slot38")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot38(0x381); })
                .Sends(H(35) + Words({0x381}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot39")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot39(0x391); })
                .Sends(H(36) + Words({0x391}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot40")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot40(0x401); })
                .Sends(H(37) + Words({0x401}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot41")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot41(WordAt(m, 0)); })
                .Sends(H(38) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot42")
                .Before(One(0xD3))
                .Calls([](U* u, BYTE* m) { return u->Slot42(0x421, m); })
                .Sends(H(39) + Words({0x421}) + One(0xD3))
                .Offers(5)
                .Answers(One(0x6C))
                .After(One(0x6C)),
            Row("Slot43")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot43(0x431, WordAt(m, 0)); })
                .Sends(H(40) + Words({0x431}) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot44")
                .Before(Sent(1))
                .Calls([](U* u, BYTE* m) { return u->Slot44(0x441, WordAt(m, 0)); })
                .Sends(H(41) + Words({0x441}) + Sent(1))
                .Offers(8)
                .Answers(Replied(1))
                .After(Replied(1)),
            Row("Slot45")
                .Before(Sent(2))
                .Calls([](U* u, BYTE* m) { return u->Slot45(0x451, WordAt(m, 0)); })
                .Sends(H(42) + Words({0x451}) + Sent(2))
                .Offers(12)
                .Answers(Replied(2))
                .After(Replied(2)),
            Row("Slot46")
                .Before(Sent(32))
                .Calls([](U* u, BYTE* m) { return u->Slot46(0x461, WordAt(m, 0)); })
                .Sends(H(43) + Words({0x461}) + Sent(32))
                .Offers(132)
                .Answers(Replied(32))
                .After(Replied(32)),
            Row("Slot47")
                .Before(One(0xD4))
                .Calls([](U* u, BYTE* m) { return u->Slot47(0x471, m); })
                .Sends(H(46) + Words({0x471}) + One(0xD4))
                .Offers(5)
                .Answers(One(0x6D))
                .After(One(0x6D)),
            Row("Slot48")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot48(0x481); })
                .Sends(H(44) + Words({0x481}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot49")
                .Before(kNone)
                .Calls([](U* u, BYTE*) { return u->Slot49(0x491); })
                .Sends(H(45) + Words({0x491}))
                .Offers(8)
                .Answers(kUnread)
                .After(kNone),
            Row("Slot50 n=3")
                .Before(value16 + ByteRun(3, 0xE0))
                .Calls([](U* u, BYTE* m) { return u->Slot50(m, 0x502, 0x503, m + 16, 3); })
                .Sends(H(48) + value16 + Words({0x502, 0x503, 3}) + ByteRun(3, 0xE0))
                .Offers(8)
                .Answers(kUnread)
                .After(value16 + ByteRun(3, 0xE0))
                .Allocates(1),
            Row("Slot51 n=0")
                .Before(value16)
                .Calls([](U* u, BYTE* m) { return u->Slot51(m, 0x512, 0x513, m + 16, 0); })
                .Sends(H(47) + value16 + Words({0x512, 0x513, 0}))
                .Offers(8)
                .Answers(kUnread)
                .After(value16)
                .Allocates(2),
            Row("Slot51 n=6")
                .Before(value16 + ByteRun(6, 0xE0))
                .Calls([](U* u, BYTE* m) { return u->Slot51(m, 0x512, 0x513, m + 16, 6); })
                .Sends(H(47) + value16 + Words({0x512, 0x513, 6}) + ByteRun(6, 0xE0))
                .Offers(14)
                .Answers(ByteRun(6, 0x60) + kUnread)
                .After(value16 + ByteRun(6, 0x60))
                .Allocates(2)};
}

std::vector<RefusalCase<IDrvUnit>> UnitRefusals() {
    return {
        {"Slot6 null array", [](U* u, BYTE*) { return u->Slot6(1, nullptr); }, E_POINTER},
        {"Slot7 null value", [](U* u, BYTE*) { return u->Slot7(1, nullptr); }, E_POINTER},
        {"Slot8 null value", [](U* u, BYTE*) { return u->Slot8(1, nullptr); }, E_POINTER},
        {"Slot9 null second value",
         [](U* u, BYTE* m) { return u->Slot9(1, WordAt(m, 0), nullptr, WordAt(m, 1)); }, E_POINTER},
        {"Slot10 null array", [](U* u, BYTE*) { return u->Slot10(1, nullptr); }, E_POINTER},
        {"Slot11 null array", [](U* u, BYTE*) { return u->Slot11(2, nullptr); }, E_POINTER},
        {"Slot12 null array", [](U* u, BYTE*) { return u->Slot12(2, nullptr); }, E_POINTER},
        {"Slot13 null byte", [](U* u, BYTE*) { return u->Slot13(1, nullptr); }, E_POINTER},
        {"Slot17 null array", [](U* u, BYTE*) { return u->Slot17(1, 2, nullptr); }, E_POINTER},
        {"Slot18 null value", [](U* u, BYTE*) { return u->Slot18(1, 2, nullptr); }, E_POINTER},
        {"Slot19 null value", [](U* u, BYTE*) { return u->Slot19(1, 2, nullptr); }, E_POINTER},
        {"Slot20 null last value",
         [](U* u, BYTE* m) { return u->Slot20(1, 2, WordAt(m, 0), WordAt(m, 1), nullptr); },
         E_POINTER},
        {"Slot21 null array", [](U* u, BYTE*) { return u->Slot21(1, 2, nullptr); }, E_POINTER},
        {"Slot22 null array", [](U* u, BYTE*) { return u->Slot22(1, nullptr); }, E_POINTER},
        {"Slot23 null array", [](U* u, BYTE*) { return u->Slot23(1, nullptr); }, E_POINTER},
        {"Slot24 null array", [](U* u, BYTE*) { return u->Slot24(1, nullptr); }, E_POINTER},
        {"Slot25 null array", [](U* u, BYTE*) { return u->Slot25(1, nullptr); }, E_POINTER},
        {"Slot30 null array", [](U* u, BYTE*) { return u->Slot30(1, nullptr); }, E_POINTER},
        {"Slot31 null array", [](U* u, BYTE*) { return u->Slot31(1, nullptr); }, E_POINTER},
        {"Slot32 null byte", [](U* u, BYTE*) { return u->Slot32(1, nullptr); }, E_POINTER},
        {"Slot33 null value", [](U* u, BYTE*) { return u->Slot33(1, 2, 3, 4, nullptr); },
         E_POINTER},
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
        {"Slot50 null value", [](U* u, BYTE* m) { return u->Slot50(nullptr, 1, 2, m, 3); },
         E_POINTER},
        {"Slot50 null bytes", [](U* u, BYTE* m) { return u->Slot50(m, 1, 2, nullptr, 3); },
         E_POINTER},
        {"Slot51 null value", [](U* u, BYTE* m) { return u->Slot51(nullptr, 1, 2, m, 6); },
         E_POINTER},
        {"Slot51 null bytes", [](U* u, BYTE* m) { return u->Slot51(m, 1, 2, nullptr, 6); },
         E_POINTER},
    };
}

std::vector<CountLimitCase<IDrvUnit>> UnitCountLimits() {
    // 4n + 16, 4n + 20 and n + 40 bytes at most 0xFFFFFFFF.
    constexpr DWORD kCounted = 0x3FFFFFFB;
    constexpr DWORD kLeadAndCounted = 0x3FFFFFFA;
    constexpr DWORD kByteBlock = 0xFFFFFFD7;
    return {
        {"Slot11", [](U* u, DWORD n, BYTE* m) { return u->Slot11(n, WordAt(m, 0)); }, kCounted},
        {"Slot12", [](U* u, DWORD n, BYTE* m) { return u->Slot12(n, WordAt(m, 0)); }, kCounted},
        {"Slot22", [](U* u, DWORD n, BYTE* m) { return u->Slot22(n, WordAt(m, 0)); }, kCounted},
        {"Slot23", [](U* u, DWORD n, BYTE* m) { return u->Slot23(n, WordAt(m, 0)); }, kCounted},
        {"Slot24", [](U* u, DWORD n, BYTE* m) { return u->Slot24(n, WordAt(m, 0)); }, kCounted},
        {"Slot25", [](U* u, DWORD n, BYTE* m) { return u->Slot25(n, WordAt(m, 0)); }, kCounted},
        {"Slot30", [](U* u, DWORD n, BYTE* m) { return u->Slot30(n, WordAt(m, 0)); }, kCounted},
        {"Slot31", [](U* u, DWORD n, BYTE* m) { return u->Slot31(n, WordAt(m, 0)); }, kCounted},
        {"Slot36", [](U* u, DWORD n, BYTE* m) { return u->Slot36(1, n, WordAt(m, 0)); },
         kLeadAndCounted},
        {"Slot37", [](U* u, DWORD n, BYTE* m) { return u->Slot37(1, n, WordAt(m, 0)); },
         kLeadAndCounted},
        {"Slot50", [](U* u, DWORD n, BYTE* m) { return u->Slot50(m, 1, 2, m, n); }, kByteBlock},
        {"Slot51", [](U* u, DWORD n, BYTE* m) { return u->Slot51(m, 1, 2, m, n); }, kByteBlock},
    };
}

}  // namespace

const WireRows<IDrvUnit> kWireDrvUnit = {UnitCases, UnitRefusals, UnitCountLimits};

}  // namespace kxtest
