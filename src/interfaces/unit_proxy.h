// CDrvUnitProxy: a unit. Forty-nine plain forwarders; the last five slots send their wire
// methods out of slot order.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/drv_proxy.h"

namespace kx {

// Each slot lists its arguments as wire fields and lets Forward do the rest, so the field order
// and the method number are the whole contract with the driver. Up to Slot46 the method is the
// slot number less three: Slot46 sends 43. From Slot47 on, the number must be taken from the code,
// not computed.
class CDrvUnitProxy final : public CDrvProxy<CDrvUnitProxy, IDrvUnit, KxWireUnit> {
  public:
    using CDrvProxy::CDrvProxy;

    HRESULT STDMETHODCALLTYPE Slot3(DWORD p1, DWORD p2) override {
        // Slots that return nothing but the hr end with Unread<4>. Those with in-out fields leave
        // it out, except Slot51.
        return Forward(0, In(p1), In(p2), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot4(DWORD p1, DWORD p2) override {
        return Forward(1, In(p1), In(p2), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot5(DWORD p1, DWORD p2, DWORD p3, DWORD p4) override {
        return Forward(2, In(p1), In(p2), In(p3), In(p4), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot6(DWORD p1, const DWORD p2[6]) override {
        // The six values, 24 bytes, are sent and not written back. The bound in the signature is
        // not enforced, so a shorter array would be read past its end.
        return Forward(3, In(p1), InArray<6>(p2), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot7(DWORD p1, DWORD* p2) override {
        // An in-out value is sent before it is overwritten, so the caller must set *p2 even when
        // it wants just the answer.
        return Forward(4, In(p1), InOut(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot8(DWORD p1, DWORD* p2) override {
        return Forward(5, In(p1), InOut(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot9(DWORD p1, DWORD* p2, DWORD* p3, DWORD* p4) override {
        // Three separate in-out values, which need not be adjacent in the caller's memory. They
        // travel in argument order.
        return Forward(6, In(p1), InOut(p2), InOut(p3), InOut(p4));
    }
    HRESULT STDMETHODCALLTYPE Slot10(DWORD p1, DWORD p2[6]) override {
        // Unlike Slot6, the six values come back, so the array must be writable.
        return Forward(7, In(p1), InOutArray<6>(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot11(DWORD count, DWORD* p2) override {
        // p2 must hold count elements: a count of 5 means 20 bytes sent and rewritten. The count
        // is by value, so a changed one cannot reach the caller.
        return Forward(8, CountedU32InOut(count, p2));
    }
    HRESULT STDMETHODCALLTYPE Slot12(DWORD count, const DWORD* p2) override {
        // The input-only form of Slot11: the array is const and just the hr comes back.
        return Forward(9, CountedU32In(count, p2), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot13(DWORD p1, BYTE* p2) override {
        // p2 refers to a single byte, not a buffer, which is why no length goes with it.
        return Forward(10, In(p1), InOutU8(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot14(DWORD p1, DWORD p2, DWORD p3) override {
        return Forward(11, In(p1), In(p2), In(p3), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot15(DWORD p1, DWORD p2, DWORD p3) override {
        return Forward(12, In(p1), In(p2), In(p3), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot16(DWORD p1, DWORD p2, DWORD p3, DWORD p4, DWORD p5) override {
        return Forward(13, In(p1), In(p2), In(p3), In(p4), In(p5), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot17(DWORD p1, DWORD p2, const DWORD p3[6]) override {
        // Slot6's array of six values with one more leading argument.
        return Forward(14, In(p1), In(p2), InArray<6>(p3), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot18(DWORD p1, DWORD p2, DWORD* p3) override {
        return Forward(15, In(p1), In(p2), InOut(p3));
    }
    HRESULT STDMETHODCALLTYPE Slot19(DWORD p1, DWORD p2, DWORD* p3) override {
        return Forward(16, In(p1), In(p2), InOut(p3));
    }
    HRESULT STDMETHODCALLTYPE Slot20(DWORD p1, DWORD p2, DWORD* p3, DWORD* p4, DWORD* p5) override {
        // Slot9's three in-out values with one more leading argument.
        return Forward(17, In(p1), In(p2), InOut(p3), InOut(p4), InOut(p5));
    }
    HRESULT STDMETHODCALLTYPE Slot21(DWORD p1, DWORD p2, DWORD p3[6]) override {
        // The in-out counterpart of Slot17, as Slot10 is of Slot6.
        return Forward(18, In(p1), In(p2), InOutArray<6>(p3));
    }
    HRESULT STDMETHODCALLTYPE Slot22(DWORD count, const DWORD* p2) override {
        // Slots 22 to 25 have the same signature and fields and differ only in method, 19 to 22. A
        // swapped number would compile without complaint.
        return Forward(19, CountedU32In(count, p2), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot23(DWORD count, const DWORD* p2) override {
        return Forward(20, CountedU32In(count, p2), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot24(DWORD count, const DWORD* p2) override {
        return Forward(21, CountedU32In(count, p2), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot25(DWORD count, const DWORD* p2) override {
        return Forward(22, CountedU32In(count, p2), Unread<4>());
    }
    // Slots 26 to 29 are likewise told apart by their method alone, 23 to 26.
    HRESULT STDMETHODCALLTYPE Slot26(DWORD p1) override { return Forward(23, In(p1), Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot27(DWORD p1) override { return Forward(24, In(p1), Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot28(DWORD p1) override { return Forward(25, In(p1), Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot29(DWORD p1) override { return Forward(26, In(p1), Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot30(DWORD count, DWORD* p2) override {
        // Same fields as Slot11, with the array travelling both ways.
        return Forward(27, CountedU32InOut(count, p2));
    }
    HRESULT STDMETHODCALLTYPE Slot31(DWORD count, const DWORD* p2) override {
        return Forward(28, CountedU32In(count, p2), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot32(DWORD p1, BYTE* p2) override {
        return Forward(29, In(p1), InOutU8(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot33(DWORD p1, DWORD p2, DWORD p3, DWORD p4, DWORD* p5) override {
        // Four inputs choose or qualify the call; p5 alone is written back.
        return Forward(30, In(p1), In(p2), In(p3), In(p4), InOut(p5));
    }
    HRESULT STDMETHODCALLTYPE Slot34(DWORD p1, DWORD p2, DWORD* p3) override {
        return Forward(31, In(p1), In(p2), InOut(p3));
    }
    HRESULT STDMETHODCALLTYPE Slot35(DWORD p1, DWORD p2, DWORD* p3) override {
        return Forward(32, In(p1), In(p2), InOut(p3));
    }
    HRESULT STDMETHODCALLTYPE Slot36(DWORD p1, DWORD count, const DWORD* p3) override {
        // The count and its array form one field after p1, so the count stays directly ahead of
        // the elements it measures.
        return Forward(33, In(p1), CountedU32In(count, p3), Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot37(DWORD p1, DWORD count, DWORD* p3) override {
        // The in-out counterpart of Slot36: the array must be writable for all count elements.
        return Forward(34, In(p1), CountedU32InOut(count, p3));
    }
    HRESULT STDMETHODCALLTYPE Slot38(DWORD p1) override { return Forward(35, In(p1), Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot39(DWORD p1) override { return Forward(36, In(p1), Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot40(DWORD p1) override { return Forward(37, In(p1), Unread<4>()); }
    // The pointed-to value is the whole argument list, both sent and replaced.
    HRESULT STDMETHODCALLTYPE Slot41(DWORD* p1) override { return Forward(38, InOut(p1)); }
    HRESULT STDMETHODCALLTYPE Slot42(DWORD p1, BYTE* p2) override {
        return Forward(39, In(p1), InOutU8(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot43(DWORD p1, DWORD* p2) override {
        return Forward(40, In(p1), InOut(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot44(DWORD p1, DWORD* p2) override {
        return Forward(41, In(p1), InOut(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot45(DWORD p1, DWORD p2[2]) override {
        // Two values, 8 bytes, both sent and overwritten.
        return Forward(42, In(p1), InOutArray<2>(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot46(DWORD p1, DWORD p2[32]) override {
        // The largest fixed array in this class: 32 values, 128 bytes each way.
        return Forward(43, In(p1), InOutArray<32>(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot47(DWORD p1, BYTE* p2) override {
        // Sends 46, while the next two slots send 44 and 45. Renumbering these to match slot order
        // would call the wrong driver methods.
        return Forward(46, In(p1), InOutU8(p2));
    }
    HRESULT STDMETHODCALLTYPE Slot48(DWORD p1) override { return Forward(44, In(p1), Unread<4>()); }
    HRESULT STDMETHODCALLTYPE Slot49(DWORD p1) override { return Forward(45, In(p1), Unread<4>()); }
    // The byte count comes last among the arguments but travels before the bytes.
    HRESULT STDMETHODCALLTYPE Slot50(const BYTE p1[16], DWORD p2, DWORD p3, const BYTE* p4,
                                     DWORD byteCount) override {
        // Sends 48 and Slot51 sends 47, so this pair is reversed as well. The 16 bytes and two
        // values take 24 bytes ahead of the counted block.
        return Forward(48, InBytes<16>(p1), In(p2), In(p3), CountedBytesIn(byteCount, p4),
                       Unread<4>());
    }
    HRESULT STDMETHODCALLTYPE Slot51(const BYTE p1[16], DWORD p2, DWORD p3, BYTE* p4,
                                     DWORD byteCount) override {
        // Differs from Slot50 in that p4 is written back, so it needs byteCount writable bytes. It
        // is the one slot here with both an in-out field and Unread<4>.
        return Forward(47, InBytes<16>(p1), In(p2), In(p3), CountedBytesInOut(byteCount, p4),
                       Unread<4>());
    }
};

}  // namespace kx
