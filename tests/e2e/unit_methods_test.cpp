// Unit manager and unit: every slot against the driver's register model. The unit's cases run
// in order over one unit, each reading back what it or an earlier case set.
#include <string.h>

#include "e2e_fixture.h"

namespace kxe2e {
namespace {

// Status word of a unit: flags (bit 0 attached, 1 started, 2 locked), running << 8, index << 16.
constexpr DWORD Status(DWORD flags, DWORD running, DWORD index) {
    // Shifts bind tighter than |, so Status(7, 1, 1) is 7 | 0x100 | 0x10000 = 0x10107.
    return flags | running << 8 | index << 16;
}

// Each test starts with one reference to device 0, its unit manager and unit 1. The cases inside a
// test share that state and depend on their order: a value written by one case is often the
// expected old value of a later one.
class E2eUnitMethodsTest : public E2eTest {
  protected:
    // The base set-up must come first, as Device needs the connection it makes. An ASSERT that
    // fails leaves the later pointers null, which TearDown allows for.
    void SetUp() override {
        E2eTest::SetUp();
        device_ = Device(0);
        ASSERT_NE(nullptr, device_);
        manager_ = DeviceObject<IDrvUnitMgr>(device_, IID_IDrvUnitMgr);
        ASSERT_NE(nullptr, manager_);
        DWORD attach = 0;
        // Unit 1 is taken with `attach` at 0, so its status begins without the attached bit.
        ASSERT_EQ(S_OK, manager_->Slot5(1, &attach, &unit_));
    }
    // Releases the unit, then its manager, then the device, and only then lets the base tear down.
    // Each count must fall to 0, which catches a case that kept a reference it was given.
    void TearDown() override {
        for (IUnknown* p : {static_cast<IUnknown*>(unit_), static_cast<IUnknown*>(manager_),
                            static_cast<IUnknown*>(device_)}) {
            if (p) {
                EXPECT_EQ(0u, p->Release());
            }
        }
        E2eTest::TearDown();
    }
    // Reads one of the unit's 64 parameters, 0 to 63. As in the other readers, the sentinel start
    // keeps a failed call from looking like a real value.
    DWORD Param(DWORD i) {
        DWORD v = kSentinel;
        EXPECT_EQ(S_OK, unit_->Slot7(i, &v));
        return v;
    }
    // Reads row r, column c of the matrix; both run from 0 to 7.
    DWORD Cell(DWORD r, DWORD c) {
        DWORD v = kSentinel;
        EXPECT_EQ(S_OK, unit_->Slot18(r, c, &v));
        return v;
    }
    // Reads one of the unit's 64 bytes, a store separate from the parameters.
    BYTE Byte(DWORD i) {
        BYTE b = kSentinelByte;
        EXPECT_EQ(S_OK, unit_->Slot13(i, &b));
        return b;
    }
    // Reads through a flat index over four tables of 64 elements: element i of table t is k = 64 *
    // t + i, so 129 is element 1 of table 2.
    DWORD Element(DWORD k) {
        DWORD v = kSentinel;
        EXPECT_EQ(S_OK, unit_->Slot43(k, &v));
        return v;
    }
    // Asks for a single unit but passes 32 words, because Slot14 writes beyond the number of units
    // requested: the case that asks for three finds the fourth word zeroed.
    DWORD StatusOf(DWORD index) {
        DWORD words[32];
        for (DWORD& w : words) w = kSentinel;
        EXPECT_EQ(S_OK, manager_->Slot14(index, 1, words));
        return words[0];
    }

    IDrvDevice* device_ = nullptr;
    IDrvUnitMgr* manager_ = nullptr;
    IDrvUnit* unit_ = nullptr;
};

// State carries over between these cases: unit 0 stays attached from the Slot5 case, while unit 1
// is attached, started, locked and then brought back to no flags. The Slot14 case expects exactly
// that.
TEST_F(E2eUnitMethodsTest, UnitManager) {
    IDrvUnitMgr* m = manager_;
    RunCases({
        {"Slot3 finds a unit by name",
         [&] {
             DWORD index = kSentinel;
             EXPECT_EQ(S_OK, m->Slot3("Sync", &index));
             EXPECT_EQ(2u, index);
             index = kSentinel;
             // A miss must also overwrite the index, with 0, so callers have to look at the result
             // code to tell it from unit 0.
             EXPECT_EQ(kNotFound, m->Slot3("Surround", &index));
             EXPECT_EQ(0u, index);
         }},
        {"Slot4 selects the active unit, Slot7 yields it",
         [&] {
             EXPECT_EQ(S_OK, m->Slot4(1));
             IDrvUnit* active = static_cast<IDrvUnit*>(kSentinelPointer);
             EXPECT_EQ(S_OK, m->Slot7(&active));
             // The active unit comes back as the proxy the fixture already holds, with one more
             // reference that this case returns.
             EXPECT_EQ(unit_, active);
             EXPECT_REF(unit_, 2);
             if (active == unit_) {
                 EXPECT_EQ(1u, active->Release());
             }
             // The units are 0 to 2, so 3 is the first index refused.
             EXPECT_EQ(E_INVALIDARG, m->Slot4(3));
         }},
        {"Slot5 with attach marks the unit attached",
         [&] {
             DWORD attach = 1;
             IDrvUnit* unit = static_cast<IDrvUnit*>(kSentinelPointer);
             EXPECT_EQ(S_OK, m->Slot5(0, &attach, &unit));
             EXPECT_EQ(Status(1, 0, 0), StatusOf(0));
             // The fixture holds unit 1 only, so this is the sole reference to unit 0. Releasing
             // the proxy does not detach the unit; Slot14 still reports it attached later.
             EXPECT_EQ(0u, unit->Release());
         }},
        {"Slot6 attaches, Slot9 starts, Slot11 locks",
         [&] {
             EXPECT_EQ(S_OK, m->Slot6(unit_));
             EXPECT_EQ(S_OK, m->Slot9(unit_));
             EXPECT_EQ(S_OK, m->Slot11(unit_));
             // Attached, started and locked give 1 + 2 + 4 = 7, with the running field at 1 for
             // unit 1.
             EXPECT_EQ(Status(7, 1, 1), StatusOf(1));
         }},
        {"Slot10 stops, Slot12 releases",
         [&] {
             EXPECT_EQ(S_OK, m->Slot10(unit_));
             // Stopping clears the started bit and the running field, 7 to 5. Slot12 then drops
             // both the lock and the attachment, leaving only the index.
             EXPECT_EQ(Status(5, 0, 1), StatusOf(1));
             EXPECT_EQ(S_OK, m->Slot12(unit_));
             EXPECT_EQ(Status(0, 0, 1), StatusOf(1));
         }},
        {"Slot6 to Slot12 refuse what is not one of its units",
         [&] {
             // These five slots share one signature, so a loop over member pointers covers them.
             // The device is a valid proxy but no unit, and each slot must refuse it.
             for (auto slot : {&IDrvUnitMgr::Slot6, &IDrvUnitMgr::Slot9, &IDrvUnitMgr::Slot10,
                               &IDrvUnitMgr::Slot11, &IDrvUnitMgr::Slot12}) {
                 EXPECT_EQ(E_INVALIDARG, (m->*slot)(device_));
             }
             DWORD index = kSentinel;
             // Slot8 has an out parameter and is checked apart; a null unit is refused and the
             // index cleared to 0.
             EXPECT_EQ(E_INVALIDARG, m->Slot8(nullptr, &index));
             EXPECT_EQ(0u, index);
         }},
        {"Slot13 exchanges a property",
         [&] {
             DWORD v = 0x55;
             // The value travels both ways: 0x55 goes in and the old 0 comes out, then 0x66 goes
             // in and 0x55 comes out. Properties end at 63.
             EXPECT_EQ(S_OK, m->Slot13(5, &v));
             EXPECT_EQ(0u, v);
             v = 0x66;
             EXPECT_EQ(S_OK, m->Slot13(5, &v));
             EXPECT_EQ(0x55u, v);
             EXPECT_EQ(E_INVALIDARG, m->Slot13(64, &v));
         }},
        {"Slot14 answers the status of every unit",
         [&] {
             DWORD words[32];
             for (DWORD& w : words) w = kSentinel;
             EXPECT_EQ(S_OK, m->Slot14(0, 3, words));
             // Unit 0 is still attached from the Slot5 case, and units 1 and 2 show only their
             // index. The word after the three requested must be 0, not the sentinel.
             EXPECT_EQ(Status(1, 0, 0), words[0]);
             EXPECT_EQ(Status(0, 0, 1), words[1]);
             EXPECT_EQ(Status(0, 0, 2), words[2]);
             EXPECT_EQ(0u, words[3]);
         }},
        {"Slot15 stores and reads properties",
         [&] {
             DWORD props[4] = {0x10, 0x11, 0x12, 0x13};
             // A first argument of 1 writes and 0 reads, followed by the start and the count.
             // Properties 4 to 7 are written.
             EXPECT_EQ(S_OK, m->Slot15(1, 4, 4, props));
             DWORD got[5] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
             // Reading 3 to 7 starts one before the written range, so an offset error would shift
             // the leading 0.
             EXPECT_EQ(S_OK, m->Slot15(0, 3, 5, got));
             const DWORD expected[5] = {0, 0x10, 0x11, 0x12, 0x13};
             EXPECT_EQ(0, memcmp(expected, got, sizeof got));
             // Three properties from 62 would reach 64, one past the end; a range that crosses the
             // limit is refused even though its start is valid.
             EXPECT_EQ(E_INVALIDARG, m->Slot15(0, 62, 3, got));
         }},
    });
}

// Parameters set early are read back much later: 4 by the Slot8 case, 10 and 11 by the Slot45
// case. New cases should keep clear of them or run after those.
TEST_F(E2eUnitMethodsTest, Unit) {
    IDrvUnit* u = unit_;
    RunCases({
        {"Slot3 sets, Slot4 ors, Slot7 reads a parameter",
         [&] {
             EXPECT_EQ(S_OK, u->Slot3(4, 0x0F00));
             // Slot4 ors into what is there: 0x0F00 | 0x00F0 = 0x0FF0.
             EXPECT_EQ(S_OK, u->Slot4(4, 0x00F0));
             EXPECT_EQ(0x0FF0u, Param(4));
             EXPECT_EQ(E_INVALIDARG, u->Slot3(64, 1));
         }},
        {"Slot5 sets three, Slot6 six, Slot9 and Slot10 read them",
         [&] {
             // Fills parameters 10, 11 and 12 with 1, 2 and 3.
             EXPECT_EQ(S_OK, u->Slot5(10, 1, 2, 3));
             const DWORD six[6] = {21, 22, 23, 24, 25, 26};
             EXPECT_EQ(S_OK, u->Slot6(20, six));
             DWORD a = kSentinel, b = kSentinel, c = kSentinel;
             EXPECT_EQ(S_OK, u->Slot9(10, &a, &b, &c));
             EXPECT_EQ(1u, a);
             EXPECT_EQ(3u, c);
             DWORD got[6];
             for (DWORD& v : got) v = kSentinel;
             EXPECT_EQ(S_OK, u->Slot10(20, got));
             EXPECT_EQ(0, memcmp(six, got, sizeof six));
             // Six parameters from 59 would end at 64, one too many; 58 is the last start that
             // fits.
             EXPECT_EQ(E_INVALIDARG, u->Slot10(59, got));
         }},
        {"Slot8 exchanges a parameter",
         [&] {
             DWORD v = 0x88;
             EXPECT_EQ(S_OK, u->Slot8(4, &v));
             // The old value is what the set and or of the first case left in parameter 4.
             EXPECT_EQ(0x0FF0u, v);
             EXPECT_EQ(0x88u, Param(4));
         }},
        {"Slot12 writes table 0, Slot11 reads it, Slot25 adds to it, Slot30 exchanges it",
         [&] {
             const DWORD values[3] = {100, 200, 300};
             EXPECT_EQ(S_OK, u->Slot12(3, values));
             const DWORD deltas[2] = {1, 2};
             // Two deltas touch only the first two elements: 100 + 1, 200 + 2, and 300 stays.
             EXPECT_EQ(S_OK, u->Slot25(2, deltas));
             DWORD got[3] = {kSentinel, kSentinel, kSentinel};
             EXPECT_EQ(S_OK, u->Slot11(3, got));
             EXPECT_EQ(101u, got[0]);
             EXPECT_EQ(202u, got[1]);
             EXPECT_EQ(300u, got[2]);
             DWORD swap[2] = {7, 8};
             EXPECT_EQ(S_OK, u->Slot30(2, swap));
             // The exchange returns the sums in `swap` and stores 7 and 8 in their place.
             EXPECT_EQ(101u, swap[0]);
             EXPECT_EQ(8u, Element(1));
             // One element more than a table holds; the buffer really has 65 words, so only the
             // count is at fault.
             DWORD big[65] = {};
             EXPECT_EQ(E_INVALIDARG, u->Slot11(65, big));
         }},
        {"Slot14 masks bits, Slot28 clears, Slot33 compares and swaps, Slot35 reads a field",
         [&] {
             EXPECT_EQ(S_OK, u->Slot3(30, 0xFFFF0000));
             // The last argument is the mask of bits to replace: the upper half 0xFFFF stays and
             // the lower half becomes 0x1234.
             EXPECT_EQ(S_OK, u->Slot14(30, 0x00001234, 0x0000FFFF));
             EXPECT_EQ(0xFFFF1234u, Param(30));
             DWORD old = kSentinel;
             // The comparison looks only at the masked bits, so 0x1234 matches despite the upper
             // half, and only the lower half is swapped. `old` receives the full word from before.
             EXPECT_EQ(S_OK, u->Slot33(30, 0x1234, 0x5678, 0xFFFF, &old));
             EXPECT_EQ(0xFFFF1234u, old);
             EXPECT_EQ(0xFFFF5678u, Param(30));
             EXPECT_EQ(S_OK, u->Slot33(30, 0x1234, 0x9999, 0xFFFF, &old));
             EXPECT_EQ(0xFFFF5678u, Param(30));  // expected bits differ: unchanged
             // `width` goes in as the number of bits and comes out as the field: 8 bits from bit 4
             // of 0xFFFF5678 are 0x67.
             DWORD width = 8;
             EXPECT_EQ(S_OK, u->Slot35(30, 4, &width));
             EXPECT_EQ(0x67u, width);
             // The last call replaced the width with its result, so it is set again, here to the
             // refused width 0.
             width = 0;
             EXPECT_EQ(E_INVALIDARG, u->Slot35(30, 4, &width));
             EXPECT_EQ(S_OK, u->Slot28(30));
             EXPECT_EQ(0u, Param(30));
         }},
        {"Slot15 to Slot17 set the matrix, Slot18 to Slot21 read it, Slot34 adds",
         [&] {
             EXPECT_EQ(S_OK, u->Slot15(2, 0, 0x20));
             // Slot16 fills columns 1 to 3 of row 2 and Slot17 columns 2 to 7 of row 3, the last
             // run of six that fits.
             EXPECT_EQ(S_OK, u->Slot16(2, 1, 0x21, 0x22, 0x23));
             const DWORD six[6] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
             EXPECT_EQ(S_OK, u->Slot17(3, 2, six));
             EXPECT_EQ(0x20u, Cell(2, 0));
             DWORD a = kSentinel, b = kSentinel, c = kSentinel;
             EXPECT_EQ(S_OK, u->Slot20(2, 1, &a, &b, &c));
             EXPECT_EQ(0x21u, a);
             EXPECT_EQ(0x23u, c);
             DWORD row[6];
             for (DWORD& v : row) v = kSentinel;
             EXPECT_EQ(S_OK, u->Slot21(3, 2, row));
             EXPECT_EQ(0, memcmp(six, row, sizeof six));
             DWORD v = 0x99;
             // The exchange leaves 0x99 in the cell; Slot34 then adds 1 and hands the new sum 0x9A
             // back in `delta`, not the old value.
             EXPECT_EQ(S_OK, u->Slot19(2, 0, &v));
             EXPECT_EQ(0x20u, v);
             DWORD delta = 1;
             EXPECT_EQ(S_OK, u->Slot34(2, 0, &delta));
             EXPECT_EQ(0x9Au, delta);
             EXPECT_EQ(E_INVALIDARG, u->Slot17(3, 3, six));  // columns 3..8
             EXPECT_EQ(E_INVALIDARG, u->Slot15(8, 0, 1));
         }},
        {"Slot22 to Slot24 and Slot31 write tables 1 to 3; Slot36 and Slot37 name them",
         [&] {
             const DWORD v1[2] = {0x11, 0x12};
             const DWORD v2[1] = {0x21};
             const DWORD v3[1] = {0x31};
             EXPECT_EQ(S_OK, u->Slot22(2, v1));
             EXPECT_EQ(S_OK, u->Slot23(1, v2));
             EXPECT_EQ(S_OK, u->Slot24(1, v3));
             // Elements are checked by flat index, which proves that Slot22, Slot23 and Slot24
             // reach tables 1, 2 and 3 and not table 0.
             EXPECT_EQ(0x12u, Element(64 + 1));
             EXPECT_EQ(0x21u, Element(128));
             EXPECT_EQ(0x31u, Element(192));
             const DWORD replace[1] = {0x19};
             // Only one value is passed, yet the 0x12 at element 65 must be gone afterwards.
             EXPECT_EQ(S_OK, u->Slot31(1, replace));  // table 1 cleared first
             EXPECT_EQ(0x19u, Element(64));
             EXPECT_EQ(0u, Element(65));
             const DWORD named[2] = {0x2A, 0x2B};
             // The first argument names the table and the second the count; table 4 is refused
             // below because they end at 3.
             EXPECT_EQ(S_OK, u->Slot36(2, 2, named));
             DWORD got[2] = {kSentinel, kSentinel};
             EXPECT_EQ(S_OK, u->Slot37(2, 2, got));
             EXPECT_EQ(0, memcmp(named, got, sizeof got));
             EXPECT_EQ(E_INVALIDARG, u->Slot37(4, 2, got));
         }},
        {"Slot40 to Slot45 reach table elements and parameter pairs",
         [&] {
             DWORD v = 0x77;
             // Element 129 is the 0x2B that Slot36 put second in table 2.
             EXPECT_EQ(S_OK, u->Slot44(129, &v));
             EXPECT_EQ(0x2Bu, v);
             EXPECT_EQ(0x77u, Element(129));
             EXPECT_EQ(E_INVALIDARG, u->Slot43(256, &v));
             DWORD pair[2] = {0xE0, 0xE1};
             // Swaps two neighbouring parameters at once: 10 and 11 give up their 1 and 2 and take
             // 0xE0 and 0xE1.
             EXPECT_EQ(S_OK, u->Slot45(10, pair));
             EXPECT_EQ(1u, pair[0]);
             EXPECT_EQ(2u, pair[1]);
             EXPECT_EQ(0xE1u, Param(11));
         }},
        {"bytes: Slot32 exchanges, Slot47 adds, Slot29 clears, Slot48 fills",
         [&] {
             BYTE b = 0x40;
             EXPECT_EQ(S_OK, u->Slot32(7, &b));
             EXPECT_EQ(0, b);
             b = 2;
             // The byte passed in is the addend and is replaced by the sum, 0x40 + 2 = 0x42.
             EXPECT_EQ(S_OK, u->Slot47(7, &b));
             EXPECT_EQ(0x42, b);
             EXPECT_EQ(0x42, Byte(7));
             EXPECT_EQ(S_OK, u->Slot29(7));
             EXPECT_EQ(0, Byte(7));
             // Only the low byte of the argument is used: 0x1A5 fills with 0xA5.
             EXPECT_EQ(S_OK, u->Slot48(0x1A5));
             EXPECT_EQ(0xA5, Byte(63));
             EXPECT_EQ(E_INVALIDARG, u->Slot13(64, &b));
         }},
        {"Slot49 fills every parameter",
         [&] {
             // Overwrites all 64 parameters, checked at both ends, so it has to follow the cases
             // that read parameters set earlier.
             EXPECT_EQ(S_OK, u->Slot49(0x4949));
             EXPECT_EQ(0x4949u, Param(0));
             EXPECT_EQ(0x4949u, Param(63));
         }},
        {"running and channels: Slot26, Slot27, Slot38 to Slot42",
         [&] {
             BYTE flags = kSentinelByte;
             EXPECT_EQ(S_OK, u->Slot26(3));     // start
             EXPECT_EQ(S_OK, u->Slot38(5));     // active channel
             EXPECT_EQ(S_OK, u->Slot39(0x24));  // mute 2 and 5
             // The flags byte has bit 0 for muted, bit 1 for active and bit 2 for running, so
             // channel 5 gives 1 + 2 + 4 = 7.
             EXPECT_EQ(S_OK, u->Slot42(5, &flags));
             EXPECT_EQ(7, flags);               // muted, active, running
             // The mask lists the channels to unmute, so channel 2 stays muted. After the stop,
             // channel 5 is only active (2) and channel 2 only muted (1).
             EXPECT_EQ(S_OK, u->Slot40(0x20));  // unmute 5
             EXPECT_EQ(S_OK, u->Slot27(0));     // stop
             EXPECT_EQ(S_OK, u->Slot42(5, &flags));
             EXPECT_EQ(2, flags);
             EXPECT_EQ(S_OK, u->Slot42(2, &flags));
             EXPECT_EQ(1, flags);
             EXPECT_EQ(E_INVALIDARG, u->Slot38(8));
             DWORD mode = 9;
             // Another exchange: 9 goes in against the initial 0, and the second call brings the 9
             // back.
             EXPECT_EQ(S_OK, u->Slot41(&mode));
             EXPECT_EQ(0u, mode);
             mode = 1;
             EXPECT_EQ(S_OK, u->Slot41(&mode));
             EXPECT_EQ(9u, mode);
         }},
        {"Slot46 stores and reads the 32-word block",
         [&] {
             DWORD block[32];
             // Each word is different, so a shifted or repeated word would show in the comparison.
             for (DWORD i = 0; i < 32; ++i) block[i] = 0xB000 + i;
             // The first argument is the direction, 1 to store and 0 to read, as with the
             // manager's Slot15.
             EXPECT_EQ(S_OK, u->Slot46(1, block));
             DWORD got[32];
             for (DWORD& v : got) v = kSentinel;
             EXPECT_EQ(S_OK, u->Slot46(0, got));
             EXPECT_EQ(0, memcmp(block, got, sizeof got));
         }},
        {"Slot50 writes the keyed blob, Slot51 reads it back with the key only",
         [&] {
             const BYTE key[16] = {'k', 'e', 'y', 1, 2, 3};
             const BYTE data[7] = {1, 2, 3, 4, 5, 6, 7};
             // Writing and reading must use the same key and the same position arguments to get
             // the seven bytes back.
             EXPECT_EQ(S_OK, u->Slot50(key, 3, 0, data, sizeof data));
             BYTE got[7];
             memset(got, kSentinelByte, sizeof got);
             EXPECT_EQ(S_OK, u->Slot51(key, 3, 0, got, sizeof got));
             EXPECT_EQ(0, memcmp(data, got, sizeof got));
             const BYTE wrong[16] = {'x'};
             memset(got, kSentinelByte, sizeof got);
             EXPECT_EQ(kAccessDenied, u->Slot51(wrong, 3, 0, got, sizeof got));
             // A wrong key must also clear the buffer: the sentinel is gone and none of the stored
             // data, which begins with 1, has come through.
             EXPECT_EQ(0, got[0]);
             EXPECT_EQ(E_INVALIDARG, u->Slot50(key, 4090, 0, data, sizeof data));
         }},
    });
}

}  // namespace
}  // namespace kxe2e
