// IDrvProfile through the client header.
#include "interfaces/profile_proxy.h"
#include "wire_cases.h"

using namespace kx;
using namespace kxtest;

namespace {

// Checks the profile proxy's requests, copied outputs, yielded object and refusals against a
// scripted device. Plain record methods go through the wire table and Slot5 through the yield
// table, since it also returns an object. Slot5 then gets a test of its own for replies that yield
// nothing, where its record must still be copied back.
constexpr DWORD kId = 0x000F11E0;

// Adds nothing to the base; it gives the tests their suite name along with the checks for an empty
// proxy table.
class ProfileTest : public InterfaceTest {};

TEST_F(ProfileTest, WireMethods) {
    std::vector<WireCase<IDrvProfile>> table = {
        {"Slot3",
         [](Arena& a) { a.Fill(0, 100, 0x31); },
         [](IDrvProfile* p, Arena& a) { return p->Slot3(a.as<DWORD>(0)); },
         [](Arena& a, DWORD id) { return Bytes().Header(8, 0, id).Raw(a.at(0), 100); },
         104,
         {{0, 4, 100}}},
        // The out address travels, not the output's content.
        {"Slot4",
         [](Arena& a) {
             // The blocks at 0..15, 20..83 and 88..91 leave four sentinel bytes between them, so a
             // copy that runs over shows up. The output at 88 is not filled, as its content is not
             // sent.
             a.Fill(0, 16, 0x32);
             a.Fill(20, 64, 0x33);
         },
         [](IDrvProfile* p, Arena& a) {
             return p->Slot4(0xA1, a.as<DWORD>(0), a.as<DWORD>(20), a.as<DWORD>(88));
         },
         [](Arena& a, DWORD id) {
             return Bytes()
                 .Header(8, 1, id)
                 .U32(0xA1)
                 .Raw(a.at(0), 16)
                 .Raw(a.at(20), 64)
                 .U32(a.address(88));
         },
         88,
         {{0, 4, 16}, {20, 20, 64}, {88, 84, 4}}},
        {"Slot6",
         [](Arena& a) {
             // The two blocks come back one after the other behind the hr, at reply offsets 4 and
             // 8, giving 4 + 4 + 1024 = 1032 bytes.
             a.Fill(0, 4, 0x34);
             a.Fill(8, 1024, 0x35);
         },
         [](IDrvProfile* p, Arena& a) {
             return p->Slot6(1, 2, 3, 4, a.as<DWORD>(0), a.as<DWORD>(8));
         },
         [](Arena& a, DWORD id) {
             return Bytes()
                 .Header(8, 3, id)
                 .U32(1)
                 .U32(2)
                 .U32(3)
                 .U32(4)
                 .Raw(a.at(0), 4)
                 .Raw(a.at(8), 1024);
         },
         1032,
         {{0, 4, 4}, {8, 8, 1024}}},
    };
    RunWireTable<IDrvProfile, CDrvProfileProxy>(device, IID_IDrvProfile, kId, table);
}

TEST_F(ProfileTest, Slot5YieldsAPlainUnknown) {
    // Both arrays are static so that the lambdas can use them without a capture.
    static const DWORD kR4[4] = {0x41, 0x42, 0x43, 0x44};
    static DWORD r4[4];
    std::vector<YieldCase<IDrvProfile>> table = {
        {"Slot5",
         [](IDrvProfile* p, void** out) {
             // The reply overwrites r4, so the input is put back before each call.
             memcpy(r4, kR4, sizeof r4);
             return p->Slot5(0xAA, 0xBB, r4, reinterpret_cast<IUnknown**>(out));
         },
         [](void** out, DWORD id) {
             // Built from kR4 because r4 may already hold the reply's bytes.
             return Bytes().Header(8, 2, id).U32(0xAA).U32(0xBB).Raw(kR4, 16).U32(AddressOf(out));
         },
         24, 20, &IID_IUnknown},
    };
    RunYieldTable<IDrvProfile, CDrvProfileProxy>(device, IID_IDrvProfile, kId, table);
}

// R4 comes back from every reply, also when there is no object to yield.
TEST_F(ProfileTest, Slot5CopiesR4BackBeforeLookingAtTheHr) {
    IDrvProfile* profile = Make<IDrvProfile>(kId, IID_IDrvProfile);
    struct Reply {
        HRESULT hr;
        HRESULT expected;
    };
    // A successful hr with object id 0 turns into E_INVALIDARG, while a failing hr is returned as
    // it came.
    for (Reply r : {Reply{S_OK, E_INVALIDARG}, Reply{kDriverFailure, kDriverFailure}}) {
        Arena arena;
        arena.Fill(4, 16, 0x50);
        std::vector<BYTE> reply = PatternReply(r.hr, 24);
        // The failing reply names object 0x77777777, to show that the id is ignored when the hr
        // fails.
        for (int i = 20; i < 24; ++i) reply[i] = r.hr == S_OK ? 0 : 0x77;  // object id
        device.PushReply(reply);
        // The expected memory is the arena as filled, with the record at 4..19 taken from reply
        // bytes 4..19 and the output at 24..27 cleared. Everything else, such as the gap at
        // 20..23, must stay as it was.
        std::vector<BYTE> expected = arena.bytes();
        std::copy(reply.begin() + 4, reply.begin() + 20, expected.begin() + 4);
        expected[24] = expected[25] = expected[26] = expected[27] = 0;  // the null output
        *arena.as<void*>(24) = kStalePointer;
        EXPECT_EQ(r.expected, profile->Slot5(1, 2, arena.as<DWORD>(4), arena.as<IUnknown*>(24)));
        ExpectSameMemory(expected, arena.bytes());
    }
    // Just the profile proxy is left, so neither reply added an entry to the table.
    EXPECT_EQ(1u, TheProxyTable().count());
    EXPECT_EQ(0u, profile->Release());
}

TEST_F(ProfileTest, NullBuffersAreRefused) {
    IDrvProfile* profile = Make<IDrvProfile>(kId, IID_IDrvProfile);
    // 256 words is the largest record a row here passes, the second one of Slot6.
    DWORD r[256] = {}, value = 0;
    CheckRefusals<IDrvProfile>(
        device, profile,
        {{"Slot3", [](IDrvProfile* p) { return p->Slot3(nullptr); }, E_POINTER},
         {"Slot4 r4", [&](IDrvProfile* p) { return p->Slot4(0, nullptr, r, &value); }, E_POINTER},
         {"Slot4 r16", [&](IDrvProfile* p) { return p->Slot4(0, r, nullptr, &value); }, E_POINTER},
         {"Slot4 out", [&](IDrvProfile* p) { return p->Slot4(0, r, r, nullptr); }, E_POINTER},
         {"Slot6 e", [&](IDrvProfile* p) { return p->Slot6(0, 0, 0, 0, nullptr, r); }, E_POINTER},
         {"Slot6 r256", [&](IDrvProfile* p) { return p->Slot6(0, 0, 0, 0, &value, nullptr); },
          E_POINTER}});
    // Slot5 is checked by hand because it has an output to look at: the stale pointer must be null
    // after the refusal, and nothing may have been sent.
    IUnknown* out = static_cast<IUnknown*>(kStalePointer);
    device.ClearLog();
    EXPECT_EQ(E_POINTER, profile->Slot5(0, 0, nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, device.ExchangeCount());
    EXPECT_EQ(0u, profile->Release());
}

}  // namespace
