/*
 * Checks how Call and Transact turn typed field objects into one packed request, send it to the
 * device and copy the reply back. A request is a 12-byte header followed by the fields in argument
 * order without padding; a Call reply starts with the driver's HRESULT, followed by the outputs.
 * Bad arguments, failed allocations and faulty writes are reported before anything is sent, a
 * faulty read only after the exchange. ScriptedDevice plays the driver, recording requests and
 * giving pushed replies.
 */
#include <gtest/gtest.h>
#include <kxdevice.h>

#include "support/allocation_hook.h"
#include "support/scripted_device.h"
#include "transport/driver_device.h"
#include "transport/wire_call.h"

using namespace kx;
using namespace kxtest;

namespace {

class TransportTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(OpenDriverDevice(&handle)); }
    void TearDown() override { CloseDriverDevice(handle); }
    Target target(DWORD objectId = 0x1234) const { return Target{handle, KxWireUnit, objectId}; }

    ScriptedDevice device;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

TEST_F(TransportTest, FixedCallPacksFieldsInOrderAndCopiesOutputsBack) {
    device.PushReply(Bytes().U32(0x80004005).U32(0xAABBCCDD).U8(0x5A));
    DWORD value = 7;
    BYTE flag = 3;
    HRESULT hr = Call(target(), 4, In(0x11), InOut(&value), InOutU8(&flag));
    EXPECT_EQ(E_FAIL, hr);  // the driver's hr, outputs copied all the same
    EXPECT_EQ(0xAABBCCDDu, value);
    EXPECT_EQ(0x5A, flag);
    auto log = device.Exchanges();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(IOCTL_PROXY_CALL, log[0].code);
    EXPECT_EQ(Bytes().Header(14, 4, 0x1234).U32(0x11).U32(7).U8(3).vector(), log[0].request);
    EXPECT_EQ(9u, log[0].replyLength);  // odd lengths are not rounded up
}

TEST_F(TransportTest, FailedDeviceCallIsAFailureAndCopiesNothing) {
    // HRESULT_FROM_WIN32(ERROR_SUCCESS) is S_OK, so a device call that fails without an error code
    // must become E_FAIL or it would pass for a success.
    struct Case {
        DWORD error;
        HRESULT expected;
    } cases[] = {{ERROR_GEN_FAILURE, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)},
                 {ERROR_SUCCESS, E_FAIL}};
    for (const Case& c : cases) {
        device.Push(Answer::Fail(c.error));
        DWORD value = 7;
        EXPECT_EQ(c.expected, Call(target(), 5, InOut(&value)));
        EXPECT_EQ(7u, value);
    }
}

TEST_F(TransportTest, ShortReplyKeepsTheZeroFill) {
    device.PushReply(Bytes().U32(S_FALSE).U8(0x44));  // 5 of the 12 bytes offered
    // Nonzero start values make the copy visible: the single byte 0x44 becomes the low byte of
    // pair[0], and the bytes the reply lacks arrive as 0, not as 9.
    DWORD pair[2] = {9, 9};
    EXPECT_EQ(S_FALSE, Call(target(), 42, InOutArray<2>(pair)));
    EXPECT_EQ(0x44u, pair[0]);
    EXPECT_EQ(0u, pair[1]);
}

TEST_F(TransportTest, FixedCallsAllocateNothing) {
    AllocationHook everyAllocationFails(AllocationHook::FailAll());
    // 32 values make a request of 12 + 4 + 128 = 144 bytes and a reply of 4 + 128 = 132, and both
    // must do without the failing allocator.
    DWORD block[32] = {};
    EXPECT_EQ(S_OK, Call(target(), 43, In(1), InOutArray<32>(block)));
    EXPECT_EQ(0, everyAllocationFails.calls());
    EXPECT_EQ(1u, device.ExchangeCount());
}

TEST_F(TransportTest, LargeFixedRecordsAreAllocated) {
    BYTE block[4096] = {};
    {
        // Bit n of the mask fails allocation n, counted from 0; the inner scope ends the hook so
        // that the second Call can succeed.
        AllocationHook requestFails(AllocationHook::FailMask(1u << 0));
        EXPECT_EQ(E_OUTOFMEMORY, Call(target(), 4, InBytes<4096>(block)));
    }
    EXPECT_EQ(0u, device.ExchangeCount());
    EXPECT_EQ(S_OK, Call(target(), 4, InBytes<4096>(block)));
    EXPECT_EQ(4108u, device.Exchanges()[0].request.size());
}

TEST_F(TransportTest, VariableCallFreesWhatItGotWhenEitherAllocationFails) {
    DWORD array[3] = {1, 2, 3};
    SIZE_T blocksBefore = KxGlobalBlocksInUse();
    // Fails the first allocation, then the second, then both; whichever one succeeded must be
    // freed.
    for (unsigned mask : {1u << 0, 1u << 1, 3u}) {
        AllocationHook failures(AllocationHook::FailMask(mask));
        EXPECT_EQ(E_OUTOFMEMORY, Call(target(), 8, CountedU32InOut(3, array)));
        EXPECT_EQ(2, failures.calls()) << "both buffers are requested before either is tested";
        EXPECT_EQ(blocksBefore, KxGlobalBlocksInUse());
    }
    EXPECT_EQ(0u, device.ExchangeCount());
}

TEST_F(TransportTest, VariableCallSendsCountThenElementsAndCopiesThemBack) {
    device.PushReply(Bytes().U32(S_OK).U32(10).U32(20).U32(30));
    DWORD array[4] = {1, 2, 3, 0xEEEEEEEE};
    EXPECT_EQ(S_OK, Call(target(), 8, CountedU32InOut(3, array)));
    auto log = device.Exchanges();
    EXPECT_EQ(Bytes().Header(14, 8, 0x1234).U32(3).U32(1).U32(2).U32(3).vector(), log[0].request);
    EXPECT_EQ(16u, log[0].replyLength);
    EXPECT_EQ((std::vector<DWORD>{10, 20, 30, 0xEEEEEEEE}), std::vector<DWORD>(array, array + 4));
    EXPECT_EQ(0u, KxGlobalBlocksInUse());
}

TEST_F(TransportTest, RefusesBeforeSendingWhatCannotBeSentSafely) {
    // The calls run while cases is being filled. 0x40000000 elements of 4 bytes come to 2^32,
    // which is 0 in 32 bits, and 0xFFFFFFF4 plus the 12-byte header wraps to 0 as well, so the
    // check must catch the overflow itself.
    DWORD oneValue = 0;
    struct Case {
        const char* what;
        HRESULT expected;
        HRESULT actual;
    } cases[] = {
        {"count whose length overflows a u32", E_INVALIDARG,
         Call(target(), 8, CountedU32InOut(0x40000000, &oneValue))},
        {"byte count at the edge", E_INVALIDARG,
         Call(target(), 47, CountedBytesInOut(0xFFFFFFF4, &oneValue))},
        {"null in/out pointer", E_POINTER, Call(target(), 4, InOut(nullptr))},
        {"null array with a count", E_POINTER, Call(target(), 9, CountedU32In(2, nullptr))},
        {"null string", E_POINTER, Call(target(), 0, InString(nullptr))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << c.what;
    EXPECT_EQ(0u, device.ExchangeCount());
}

TEST_F(TransportTest, EmptyCountedArrayMayComeWithoutAPointer) {
    EXPECT_EQ(S_OK, Call(target(), 9, CountedU32In(0, nullptr)));
    EXPECT_EQ(Bytes().Header(14, 9, 0x1234).U32(0).vector(), device.Exchanges()[0].request);
}

TEST_F(TransportTest, StringTravelsWithItsTerminatorAndTheNextFieldUnaligned) {
    DWORD out = 0;
    EXPECT_EQ(S_OK, Call(target(), 0, InString("abcde"), Out(&out)));
    auto request = device.Exchanges()[0].request;
    // 12 header bytes, 6 for the string with its terminator at index 17, then 4 for Out at offset
    // 18, which is no multiple of 4. What travels for Out is the address of the caller's variable.
    ASSERT_EQ(22u, request.size());
    EXPECT_EQ(0, request[17]);
    EXPECT_EQ(AddressOf(&out), ReadU32(request, 18));
}

TEST_F(TransportTest, TransactReadsTheLeadingValueWithoutTakingItForAnHresult) {
    // Call would return this first value as the HRESULT; Transact hands it to lead and returns
    // S_OK because the exchange itself worked.
    device.PushReply(Bytes().U32(0x80000001).U32(0));
    DWORD lead = 0;
    EXPECT_EQ(S_OK, Transact(target(), 1, &lead, Unread<4>()));
    EXPECT_EQ(0x80000001u, lead);
}

// Fields whose lengths disagree with what they write or read: the record's bounds hold in every
// build, and the call reports the fault instead of sending or returning what it overran.
struct WritesBeyondItsLength : FixedField<0, 0> {
    void Put(WireWriter& w) const { w.U32(0xBADBAD); }
};
struct WritesShortOfItsLength : FixedField<4, 0> {
    // Writes 2 of the 4 bytes declared, so only 14 of the request's 16 bytes get filled.
    void Put(WireWriter& w) const { w.U16(0xBAD); }
};
struct ReadsBeyondItsLength : FixedField<0, 0> {
    explicit ReadsBeyondItsLength(DWORD* p) : target(p) {}
    void Take(WireReader& r) const { *target = r.U32(); }
    DWORD* target;
};

TEST_F(TransportTest, AFieldWritingPastTheRequestSendsNothing) {
    EXPECT_EQ(E_UNEXPECTED, Call(target(), 1, WritesBeyondItsLength()));
    EXPECT_EQ(0u, device.ExchangeCount());
}

// The request buffer is not cleared first: a byte no field writes would travel as it was.
TEST_F(TransportTest, AFieldLeavingARequestByteUnwrittenSendsNothing) {
    EXPECT_EQ(E_UNEXPECTED, Call(target(), 1, WritesShortOfItsLength()));
    EXPECT_EQ(0u, device.ExchangeCount());
}

TEST_F(TransportTest, AFieldReadingPastTheReplyGetsZeroAndTheCallFails) {
    // The script holds 8 bytes, but the declared lengths cover only the 4 of the HRESULT, so the
    // second value must not reach the caller. E_UNEXPECTED comes after the exchange here, so the
    // driver has already seen the request.
    device.PushReply(Bytes().U32(S_OK).U32(0x77777777));
    DWORD value = 0xEEEEEEEE;
    EXPECT_EQ(E_UNEXPECTED, Call(target(), 1, ReadsBeyondItsLength(&value)));
    EXPECT_EQ(0u, value);
    EXPECT_EQ(1u, device.ExchangeCount());
}

}  // namespace
