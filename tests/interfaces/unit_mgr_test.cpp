// What the yield runner leaves out for the unit manager: its two yields handing out one live
// unit, Slot7 keeping the reply's hr, and interface-pointer arguments.
#include "support/proxy_fixture.h"
#include "tables.h"

using namespace kxtest;

namespace {

constexpr DWORD kUnitId = 0x00000051;

class UnitMgrTest : public WireTableTest<InterfaceTable<IDrvUnitMgr>> {
  protected:
    // The last exchange's header: {WireIface, method, objectId}.
    Memory LastHeader() {
        Memory request = device.Exchanges().back().request;
        return Memory(request.begin(), request.begin() + 12);
    }
};

TEST_F(UnitMgrTest, BothYieldsHandOutTheLiveProxyOfTheRepliedUnit) {
    IDrvUnitMgr* mgr = proxy;
    IDrvUnit* first = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    const DWORD value = 5;
    device.PushReply(Words({S_OK, kUnitId}));
    ASSERT_EQ(S_OK, mgr->Slot5(1, &value, &first));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(kUnitId, kx::ObjectIdFromProxy(first));

    first->Slot26(7);
    ExpectSameBytes(Bytes().Header(14, 23, kUnitId), LastHeader(), "the unit's request");

    IDrvUnit* second = nullptr;
    IDrvUnit* third = nullptr;
    device.PushReply(Words({S_OK, kUnitId}));
    EXPECT_EQ(S_OK, mgr->Slot5(1, &value, &second));
    device.PushReply(Words({S_OK, kUnitId}));
    EXPECT_EQ(S_OK, mgr->Slot7(&third));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    EXPECT_EQ(2u, third->Release());
    EXPECT_EQ(1u, second->Release());
    EXPECT_EQ(0u, first->Release());
}

TEST_F(UnitMgrTest, AFailureHrYieldsNothingWhateverIdComesWithIt) {
    IDrvUnitMgr* mgr = proxy;
    const DWORD value = 5;
    IDrvUnit* unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    device.PushReply(Words({DWORD(kFailureHr), kUnitId}));
    EXPECT_EQ(kFailureHr, mgr->Slot5(1, &value, &unit));
    EXPECT_EQ(nullptr, unit);
    unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    device.PushReply(Words({DWORD(kFailureHr), kUnitId}));
    EXPECT_EQ(kFailureHr, mgr->Slot7(&unit));
    EXPECT_EQ(nullptr, unit);
    EXPECT_EQ(1u, kx::ProxyCount());
}

// Slot7 reports the driver's success even when no proxy can be made for the id; Slot5 reports
// the factory's failure.
TEST_F(UnitMgrTest, Slot7KeepsTheReplyHrWhenTheFactoryFails) {
    IDrvUnitMgr* mgr = proxy;
    const DWORD value = 5;
    device.RefuseOpens(true);  // the new unit's init fails
    IDrvUnit* unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    device.PushReply(Words({S_FALSE, kUnitId}));
    EXPECT_EQ(S_FALSE, mgr->Slot7(&unit));
    EXPECT_EQ(nullptr, unit);
    unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    device.PushReply(Words({S_FALSE, kUnitId}));
    EXPECT_EQ(E_FAIL, mgr->Slot5(1, &value, &unit));
    EXPECT_EQ(nullptr, unit);
    EXPECT_EQ(1u, kx::ProxyCount());
}

TEST_F(UnitMgrTest, InterfacePointersTravelAsTheirObjectIds) {
    IDrvUnitMgr* mgr = proxy;
    void* unit = nullptr;
    ASSERT_EQ(S_OK, kx::CreateProxyForObject(INVALID_HANDLE_VALUE, kUnitId, IID_IDrvUnit, &unit));
    ForeignObject foreign;
    DWORD out = 0;
    const std::vector<std::pair<DWORD, std::function<HRESULT(IUnknown*)>>> slots = {
        {3, [mgr](IUnknown* p) { return mgr->Slot6(p); }},
        {5, [mgr, &out](IUnknown* p) { return mgr->Slot8(p, &out); }},
        {6, [mgr](IUnknown* p) { return mgr->Slot9(p); }},
        {7, [mgr](IUnknown* p) { return mgr->Slot10(p); }},
        {8, [mgr](IUnknown* p) { return mgr->Slot11(p); }},
        {9, [mgr](IUnknown* p) { return mgr->Slot12(p); }},
    };
    const std::vector<std::pair<IUnknown*, DWORD>> arguments = {
        {nullptr, 0},
        {mgr, kObjectId},
        {static_cast<IUnknown*>(unit), kUnitId},
        {&foreign, 0},
    };
    for (const auto& [method, call] : slots) {
        for (const auto& [argument, id] : arguments) {
            SCOPED_TRACE("wire method " + std::to_string(method) + ", id " + std::to_string(id));
            device.ClearLog();
            EXPECT_EQ(S_OK, call(argument));
            ASSERT_EQ(1u, device.ExchangeCount());
            const Exchange sent = device.Exchanges()[0];
            EXPECT_EQ(method, sent.Method());
            EXPECT_EQ(id, ReadU32(sent.request, 12));
        }
    }
    EXPECT_EQ(0u, static_cast<IUnknown*>(unit)->Release());
}

}  // namespace
