// The wire methods of IDrvRemote and IDrvCorvel, whose records have caller-chosen lengths.
#include "interfaces/corvel_proxy.h"
#include "interfaces/remote_proxy.h"
#include "wire_cases.h"

using namespace kx;
using namespace kxtest;

namespace {

// Checks two proxies whose byte blocks have lengths picked by the caller. The wire tables cover
// empty blocks, null blocks with a count of 0 and odd addresses. The remaining tests cover the
// edges: where a field lands after an odd-sized block, which counts overflow a 32-bit length, and
// what happens when either of the two buffers cannot be allocated.
constexpr DWORD kId = 0x0000BEAD;

// Separate fixtures without members, so that both interfaces can have tests of the same name.
class RemoteTest : public InterfaceTest {};
class CorvelTest : public InterfaceTest {};

// Slot3 sends the address of its output and not the content, and gets one word back. Slot4 sends
// its count and bytes, and the same number of bytes comes back over them, so its reply is 4 plus
// the count. A null block is accepted when the count is 0.
TEST_F(RemoteTest, WireMethods) {
    std::vector<WireCase<IDrvRemote>> table = {
        {"Slot3",
         nullptr,
         [](IDrvRemote* p, Arena& a) { return p->Slot3(a.as<DWORD>(8)); },
         [](Arena& a, DWORD id) { return Bytes().Header(16, 0, id).U32(a.address(8)); },
         8,
         {{8, 4, 4}}},
        {"Slot4, 0 bytes",
         nullptr,
         [](IDrvRemote* p, Arena& a) { return p->Slot4(0, a.at(3)); },
         [](Arena&, DWORD id) { return Bytes().Header(16, 1, id).U32(0); },
         4,
         {},
         2},
        {"Slot4, 0 bytes at null",
         nullptr,
         [](IDrvRemote* p, Arena&) { return p->Slot4(0, nullptr); },
         [](Arena&, DWORD id) { return Bytes().Header(16, 1, id).U32(0); },
         4,
         {},
         2},
        {"Slot4, 5 bytes at an odd address",
         [](Arena& a) { a.Fill(3, 5, 0x61); },
         [](IDrvRemote* p, Arena& a) { return p->Slot4(5, a.at(3)); },
         [](Arena& a, DWORD id) { return Bytes().Header(16, 1, id).U32(5).Raw(a.at(3), 5); },
         9,
         {{3, 4, 5}},
         2},
    };
    RunWireTable<IDrvRemote, CDrvRemoteProxy>(device, IID_IDrvRemote, kId, table);
}

TEST_F(CorvelTest, WireMethods) {
    std::vector<WireCase<IDrvCorvel>> table = {
        {"Slot3, no bytes",
         nullptr,
         [](IDrvCorvel* p, Arena&) { return p->Slot3(0x5EED, 0, nullptr, 0, nullptr); },
         [](Arena&, DWORD id) { return Bytes().Header(12, 0, id).U32(0x5EED).U32(0).U32(0); },
         4,
         {},
         2},
        // 3 input bytes push the count of 5 to offsets 23..26 and the in/out bytes to 27..31.
        {"Slot3, 3 and 5 bytes",
         [](Arena& a) {
             // Both blocks start at odd offsets and have sentinels around them. Only the second,
             // at 9..13, is copied back, from reply offset 4; the first is input and must keep its
             // bytes.
             a.Fill(1, 3, 0x71);
             a.Fill(9, 5, 0x81);
         },
         [](IDrvCorvel* p, Arena& a) { return p->Slot3(0x5EED, 3, a.at(1), 5, a.at(9)); },
         [](Arena& a, DWORD id) {
             return Bytes()
                 .Header(12, 0, id)
                 .U32(0x5EED)
                 .U32(3)
                 .Raw(a.at(1), 3)
                 .U32(5)
                 .Raw(a.at(9), 5);
         },
         9,
         {{9, 4, 5}},
         2},
    };
    RunWireTable<IDrvCorvel, CDrvCorvelProxy>(device, IID_IDrvCorvel, kId, table);
}

// Spells the bytes out by hand, so that padding after the 3-byte block could not go unnoticed.
TEST_F(CorvelTest, TheSecondCountStartsRightAfterAnOddInputBlock) {
    IDrvCorvel* corvel = Make<IDrvCorvel>(kId, IID_IDrvCorvel);
    const BYTE input[3] = {1, 2, 3};
    BYTE both[5] = {4, 5, 6, 7, 8};
    device.ClearLog();
    // The result is not looked at, since the test is about the request alone.
    corvel->Slot3(9, 3, input, 5, both);
    // Stops the test here if nothing was sent, as the next line indexes the first exchange.
    ASSERT_EQ(1u, device.ExchangeCount());
    const std::vector<BYTE> request = device.Exchanges()[0].request;
    // A 12-byte header, the value, the first count, 3 bytes, the second count and 5 bytes: 12 + 4
    // + 4 + 3 + 4 + 5 = 32.
    ASSERT_EQ(32u, request.size());
    // Offset 20 is just past the first count. The second count appears as 5, 0, 0, 0, low byte
    // first, directly after the input bytes.
    EXPECT_EQ(std::vector<BYTE>({1, 2, 3, 5, 0, 0, 0, 4, 5, 6, 7, 8}),
              std::vector<BYTE>(request.begin() + 20, request.end()));
    EXPECT_EQ(0u, corvel->Release());
}

// Lengths beyond a u32 are refused before any allocation; null blocks with a count too.
TEST_F(RemoteTest, RefusedCalls) {
    IDrvRemote* remote = Make<IDrvRemote>(kId, IID_IDrvRemote);
    // Far smaller than the counts passed with it, so those calls must be refused before the buffer
    // is read.
    BYTE buffer[8] = {};
    CheckRefusals<IDrvRemote>(
        device, remote,
        {{"Slot3 null", [](IDrvRemote* p) { return p->Slot3(nullptr); }, E_POINTER},
         {"Slot4 null", [](IDrvRemote* p) { return p->Slot4(5, nullptr); }, E_POINTER},
         {"Slot4 request overflows", [&](IDrvRemote* p) { return p->Slot4(0xFFFFFFF0, buffer); },
          E_INVALIDARG},
         {"Slot4 largest count", [&](IDrvRemote* p) { return p->Slot4(0xFFFFFFFF, buffer); },
          E_INVALIDARG}});
    EXPECT_EQ(0u, remote->Release());
}

// The input count 0xFFFFFFF0 and the in/out count 0x10 add up to 2^32, so a 32-bit sum of the two
// would wrap to 0. The in/out count 0xFFFFFFFD is too large even for the reply, which adds 4 bytes
// for the hr.
TEST_F(CorvelTest, RefusedCalls) {
    IDrvCorvel* corvel = Make<IDrvCorvel>(kId, IID_IDrvCorvel);
    BYTE buffer[8] = {};
    CheckRefusals<IDrvCorvel>(
        device, corvel,
        {{"null input", [&](IDrvCorvel* p) { return p->Slot3(0, 3, nullptr, 1, buffer); },
          E_POINTER},
         {"null in/out", [&](IDrvCorvel* p) { return p->Slot3(0, 1, buffer, 5, nullptr); },
          E_POINTER},
         {"input count overflows",
          [&](IDrvCorvel* p) { return p->Slot3(0, 0xFFFFFFF0, buffer, 0x10, buffer); },
          E_INVALIDARG},
         {"in/out count overflows",
          [&](IDrvCorvel* p) { return p->Slot3(0, 0, buffer, 0xFFFFFFFD, buffer); },
          E_INVALIDARG}});
    EXPECT_EQ(0u, corvel->Release());
}

// The largest count whose lengths fit is not refused: it goes on to the allocation.
TEST_F(RemoteTest, TheLargestCountThatFitsIsAttempted) {
    IDrvRemote* remote = Make<IDrvRemote>(kId, IID_IDrvRemote);
    BYTE buffer[1] = {kSentinel};
    device.ClearLog();
    {
        // Failing each allocation keeps the outcome independent of whether nearly 4 GB could be
        // had. The inner scope removes the hook before the checks below.
        AllocWatch watch(AllocWatch::kFailAll);
        EXPECT_EQ(E_OUTOFMEMORY, remote->Slot4(0xFFFFFFEF, buffer));
        EXPECT_EQ(2, watch.calls());
    }
    EXPECT_EQ(0u, device.ExchangeCount());
    // The buffer is a single byte, so this case relies on the block being copied only once both
    // allocations have succeeded.
    EXPECT_EQ(kSentinel, buffer[0]);
    EXPECT_EQ(0u, remote->Release());
}

// Either allocation of a two-buffer call failing: nothing sent, nothing leaked, nothing copied.
struct AllocFailure {
    const char* name;
    int failAt;  // 1: the request, 2: the reply
};

// Fails the request buffer in one round and the reply buffer in the other. Since both are asked
// for in each round, one allocation succeeds and has to be freed although the call fails.
TEST_F(RemoteTest, AnyFailedAllocationSendsNothingAndLeaksNothing) {
    IDrvRemote* remote = Make<IDrvRemote>(kId, IID_IDrvRemote);
    for (AllocFailure f : {AllocFailure{"request", 1}, AllocFailure{"reply", 2}}) {
        SCOPED_TRACE(f.name);
        Arena arena;
        arena.Fill(1, 5, 0x91);
        const std::vector<BYTE> before = arena.bytes();
        // Taken after the proxy and the arena exist, so a difference later comes from the call
        // itself.
        const SIZE_T blocks = KxGlobalBlocksInUse();
        device.ClearLog();
        {
            AllocWatch watch(f.failAt);
            EXPECT_EQ(E_OUTOFMEMORY, remote->Slot4(5, arena.at(1)));
            EXPECT_EQ(2, watch.calls());  // both are asked for before either is tested
        }
        EXPECT_EQ(blocks, KxGlobalBlocksInUse());
        EXPECT_EQ(0u, device.ExchangeCount());
        ExpectSameMemory(before, arena.bytes());
    }
    EXPECT_EQ(0u, remote->Release());
}

// The same two rounds for a call with two blocks, the input at 1..3 and the in/out bytes at 9..13;
// neither may change.
TEST_F(CorvelTest, AnyFailedAllocationSendsNothingAndLeaksNothing) {
    IDrvCorvel* corvel = Make<IDrvCorvel>(kId, IID_IDrvCorvel);
    for (AllocFailure f : {AllocFailure{"request", 1}, AllocFailure{"reply", 2}}) {
        SCOPED_TRACE(f.name);
        Arena arena;
        arena.Fill(1, 3, 0x91);
        arena.Fill(9, 5, 0xA1);
        const std::vector<BYTE> before = arena.bytes();
        const SIZE_T blocks = KxGlobalBlocksInUse();
        device.ClearLog();
        {
            AllocWatch watch(f.failAt);
            EXPECT_EQ(E_OUTOFMEMORY, corvel->Slot3(1, 3, arena.at(1), 5, arena.at(9)));
            EXPECT_EQ(2, watch.calls());
        }
        EXPECT_EQ(blocks, KxGlobalBlocksInUse());
        EXPECT_EQ(0u, device.ExchangeCount());
        ExpectSameMemory(before, arena.bytes());
    }
    EXPECT_EQ(0u, corvel->Release());
}

}  // namespace
