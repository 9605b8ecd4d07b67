// IDrvBMixer and IDrvBMixerLine wire methods through the client header.
#include <string.h>

#include "interfaces/bmixer_line_proxy.h"
#include "interfaces/bmixer_proxy.h"
#include "wire_cases.h"

using namespace kx;
using namespace kxtest;

namespace {

// Checks the bytes that the mixer and mixer line proxies send and what they copy back from a
// scripted reply. A wire row gives the arena contents, the call, the request expected for it, the
// reply length, and the ranges copied back as arena offset, reply offset and length. Methods that
// hand out a line have rows of another kind, which also name the interface of the new object.
// Interface arguments travel as object ids, so the fixture keeps two live proxies and one pointer
// that is no proxy ready for every test.
constexpr DWORD kId = 0x00B1E4D0;

// Mixer Slot7 and line Slot5 take this record by value. Copying it from the arena means the call
// and the expected request draw on the same 48 bytes.
KxRecord12 RecordAt(Arena& a, size_t offset) {
    KxRecord12 record;
    memcpy(&record, a.at(offset), sizeof record);
    return record;
}

// Interface-pointer arguments: two live proxies, and a pointer the server never handed out.
class MixerTest : public InterfaceTest {
  protected:
    // The base check comes first because it expects an empty proxy table, and the two proxies made
    // here would already count as entries.
    void SetUp() override {
        InterfaceTest::SetUp();
        live = Make<IUnknown>(kLiveId, IID_IUnknown);
        // Asked for under another interface id than live, though both are held as IUnknown. The
        // rows expect the object id on the wire in either case.
        other = Make<IUnknown>(kOtherId, IID_IDrvDevice);
    }
    // Each proxy holds just the reference Make returned, so a call that kept one of its own would
    // make Release return more than 0. The base check for an empty table has to follow the
    // releases.
    void TearDown() override {
        EXPECT_EQ(0u, live->Release());
        EXPECT_EQ(0u, other->Release());
        InterfaceTest::TearDown();
    }

    static constexpr DWORD kLiveId = 0x71;
    static constexpr DWORD kOtherId = 0x72;
    IUnknown* live = nullptr;
    IUnknown* other = nullptr;
    // Zeroed memory posing as an interface. A method call through it would load a null vtable
    // pointer, so the rows using it pass only if the proxy code tells it apart without calling it.
    DWORD notAProxy[4] = {};
    IUnknown* foreign = reinterpret_cast<IUnknown*>(notAProxy);
};

// The table grows to seven rows: one for Slot3 and two for each of the three pairs. Wire method
// numbers do not follow slot order here: Slot3 sends 3, Slot5 sends 1 and Slot7 sends 4.
TEST_F(MixerTest, MixerWireMethods) {
    struct Pair {
        const char* name;
        IUnknown* a;
        IUnknown* b;
        DWORD idA, idB;
    };
    // A null pointer and a foreign one both become id 0, so the request does not tell them apart,
    // and neither makes the call fail.
    const Pair pairs[] = {{"two proxies", live, other, kLiveId, kOtherId},
                          {"null and a proxy", nullptr, other, 0, kOtherId},
                          {"foreign and null", foreign, nullptr, 0, 0}};
    std::vector<WireCase<IDrvBMixer>> table = {
        {"Slot3",
         [](Arena& a) { a.Fill(0, 52, 0x20); },
         [](IDrvBMixer* p, Arena& a) { return p->Slot3(a.as<KxRecord13>(0)); },
         [](Arena& a, DWORD id) { return Bytes().Header(9, 3, id).Raw(a.at(0), 52); },
         56,
         {{0, 4, 52}}},
    };
    for (const Pair& pair : pairs) {
        // The lambdas capture pair by value, so each stored row carries its own pointers and ids.
        table.push_back({pair.name,
                         nullptr,
                         [pair](IDrvBMixer* p, Arena&) { return p->Slot5(pair.a, pair.b); },
                         [pair](Arena&, DWORD id) {
                             return Bytes().Header(9, 1, id).U32(pair.idA).U32(pair.idB);
                         },
                         8,
                         {}});
        // The record goes out by value and does not come back: the request carries two ids, one
        // word and 48 bytes after its header, while the reply is 8 bytes and the list of copied
        // ranges is empty.
        table.push_back({pair.name,
                         [](Arena& a) { a.Fill(0, 48, 0x30); },
                         [pair](IDrvBMixer* p, Arena& a) {
                             return p->Slot7(pair.a, pair.b, 0xF00DF00D, RecordAt(a, 0));
                         },
                         [pair](Arena& a, DWORD id) {
                             return Bytes()
                                 .Header(9, 4, id)
                                 .U32(pair.idA)
                                 .U32(pair.idB)
                                 .U32(0xF00DF00D)
                                 .Raw(a.at(0), 48);
                         },
                         8,
                         {}});
    }
    RunWireTable<IDrvBMixer, CDrvBMixerProxy>(device, IID_IDrvBMixer, kId, table);
}

// The address of the caller's output is part of the request. The reply is 8 bytes, the hr and then
// the new object's id at offset 4.
TEST_F(MixerTest, MixerYieldsLines) {
    std::vector<YieldCase<IDrvBMixer>> table = {
        {"Slot4",
         [](IDrvBMixer* p, void** out) {
             return p->Slot4(0x0BADCAFE, reinterpret_cast<IDrvBMixerLine**>(out));
         },
         [](void** out, DWORD id) {
             return Bytes().Header(9, 0, id).U32(0x0BADCAFE).U32(AddressOf(out));
         },
         8, 4, &IID_IDrvBMixerLine},
        {"Slot6 of a proxy",
         [this](IDrvBMixer* p, void** out) {
             return p->Slot6(live, reinterpret_cast<IDrvBMixerLine**>(out));
         },
         [](void** out, DWORD id) {
             return Bytes().Header(9, 2, id).U32(kLiveId).U32(AddressOf(out));
         },
         8, 4, &IID_IDrvBMixerLine},
        {"Slot6 of a foreign pointer",
         [this](IDrvBMixer* p, void** out) {
             // The id is sent as 0 and the call still yields a line, as it does for a live proxy.
             return p->Slot6(foreign, reinterpret_cast<IDrvBMixerLine**>(out));
         },
         [](void** out, DWORD id) { return Bytes().Header(9, 2, id).U32(0).U32(AddressOf(out)); },
         8, 4, &IID_IDrvBMixerLine},
    };
    RunYieldTable<IDrvBMixer, CDrvBMixerProxy>(device, IID_IDrvBMixer, kId, table);
}

TEST_F(MixerTest, MixerRefusesNullRecords) {
    IDrvBMixer* mixer = Make<IDrvBMixer>(kId, IID_IDrvBMixer);
    CheckRefusals<IDrvBMixer>(
        device, mixer, {{"Slot3", [](IDrvBMixer* p) { return p->Slot3(nullptr); }, E_POINTER}});
    EXPECT_EQ(0u, mixer->Release());
}

// Here the wire number is the slot less three, so Slot9 sends 6. Records that come back follow the
// 4-byte hr, which makes the reply 120 bytes for a 116-byte record and 760 for 756. Slot4 and
// Slot6 place theirs at arena offsets 8 and 4, so sentinel bytes lie before them as well as after.
TEST_F(MixerTest, LineWireMethods) {
    std::vector<WireCase<IDrvBMixerLine>> table = {
        {"Slot3",
         [](Arena& a) { a.Fill(0, 116, 0x21); },
         [](IDrvBMixerLine* p, Arena& a) { return p->Slot3(a.as<KxRecord29>(0)); },
         [](Arena& a, DWORD id) { return Bytes().Header(10, 0, id).Raw(a.at(0), 116); },
         120,
         {{0, 4, 116}}},
        {"Slot4",
         [](Arena& a) { a.Fill(8, 48, 0x22); },
         [](IDrvBMixerLine* p, Arena& a) { return p->Slot4(0xA, a.as<KxRecord12>(8)); },
         [](Arena& a, DWORD id) { return Bytes().Header(10, 1, id).U32(0xA).Raw(a.at(8), 48); },
         52,
         {{8, 4, 48}}},
        {"Slot5",
         [](Arena& a) { a.Fill(0, 48, 0x23); },
         [](IDrvBMixerLine* p, Arena& a) { return p->Slot5(0xB, RecordAt(a, 0)); },
         [](Arena& a, DWORD id) { return Bytes().Header(10, 2, id).U32(0xB).Raw(a.at(0), 48); },
         8,
         {}},
        {"Slot6",
         [](Arena& a) { a.Fill(4, 756, 0x24); },
         [](IDrvBMixerLine* p, Arena& a) { return p->Slot6(0xC, a.as<KxRecord189>(4)); },
         [](Arena& a, DWORD id) { return Bytes().Header(10, 3, id).U32(0xC).Raw(a.at(4), 756); },
         760,
         {{4, 4, 756}}},
        {"Slot9 sends method 6",
         nullptr,
         [](IDrvBMixerLine* p, Arena&) { return p->Slot9(); },
         [](Arena&, DWORD id) { return Bytes().Header(10, 6, id); },
         8,
         {}},
    };
    RunWireTable<IDrvBMixerLine, CDrvBMixerLineProxy>(device, IID_IDrvBMixerLine, kId, table);
}

// Slot5 has no row because its record is passed by value and cannot be null.
TEST_F(MixerTest, LineRefusesNullRecords) {
    IDrvBMixerLine* line = Make<IDrvBMixerLine>(kId, IID_IDrvBMixerLine);
    CheckRefusals<IDrvBMixerLine>(
        device, line,
        {{"Slot3", [](IDrvBMixerLine* p) { return p->Slot3(nullptr); }, E_POINTER},
         {"Slot4", [](IDrvBMixerLine* p) { return p->Slot4(1, nullptr); }, E_POINTER},
         {"Slot6", [](IDrvBMixerLine* p) { return p->Slot6(1, nullptr); }, E_POINTER}});
    EXPECT_EQ(0u, line->Release());
}

}  // namespace
