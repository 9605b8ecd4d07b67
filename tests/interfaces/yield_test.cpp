// What the yield runner leaves out for the unit manager: its two yields handing out one live
// unit, Slot7 keeping the reply's hr, and interface-pointer arguments.
#include "support/proxy_fixture.h"
#include "tables.h"

using namespace kxtest;

namespace {

constexpr DWORD kUnitId = 0x00000051;

template <class Table>
class Yields : public WireTableTest<Table> {
  protected:
    // The last exchange's header: {WireIface, method, objectId}.
    Memory LastHeader() {
        Memory request = this->device.Exchanges().back().request;
        return Memory(request.begin(), request.begin() + 12);
    }
};

template <class Table>
class UnitMgrYields : public Yields<Table> {};
TYPED_TEST_SUITE_P(UnitMgrYields);

TYPED_TEST_P(UnitMgrYields, BothYieldsHandOutTheLiveProxyOfTheRepliedUnit) {
    IDrvUnitMgr* mgr = this->proxy;
    IDrvUnit* first = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    const DWORD value = 5;
    this->device.PushReply(Words({S_OK, kUnitId}));
    ASSERT_EQ(S_OK, mgr->Slot5(1, &value, &first));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(kUnitId, kx::ObjectIdFromProxy(first));

    first->Slot26(7);
    ExpectSameBytes(Bytes().Header(14, 23, kUnitId), this->LastHeader(), "the unit's request");

    IDrvUnit* second = nullptr;
    IDrvUnit* third = nullptr;
    this->device.PushReply(Words({S_OK, kUnitId}));
    EXPECT_EQ(S_OK, mgr->Slot5(1, &value, &second));
    this->device.PushReply(Words({S_OK, kUnitId}));
    EXPECT_EQ(S_OK, mgr->Slot7(&third));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    EXPECT_EQ(2u, third->Release());
    EXPECT_EQ(1u, second->Release());
    EXPECT_EQ(0u, first->Release());
}

TYPED_TEST_P(UnitMgrYields, AFailureHrYieldsNothingWhateverIdComesWithIt) {
    IDrvUnitMgr* mgr = this->proxy;
    const DWORD value = 5;
    IDrvUnit* unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    this->device.PushReply(Words({DWORD(this->kFailureHr), kUnitId}));
    EXPECT_EQ(this->kFailureHr, mgr->Slot5(1, &value, &unit));
    EXPECT_EQ(nullptr, unit);
    unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    this->device.PushReply(Words({DWORD(this->kFailureHr), kUnitId}));
    EXPECT_EQ(this->kFailureHr, mgr->Slot7(&unit));
    EXPECT_EQ(nullptr, unit);
    EXPECT_EQ(1u, kx::TheProxyTable().count());
}

// Slot7 reports the driver's success even when no proxy can be made for the id; Slot5 reports
// the factory's failure.
TYPED_TEST_P(UnitMgrYields, Slot7KeepsTheReplyHrWhenTheFactoryFails) {
    IDrvUnitMgr* mgr = this->proxy;
    const DWORD value = 5;
    this->device.RefuseOpens(true);  // the new unit's init fails
    IDrvUnit* unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    this->device.PushReply(Words({S_FALSE, kUnitId}));
    EXPECT_EQ(S_FALSE, mgr->Slot7(&unit));
    EXPECT_EQ(nullptr, unit);
    unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    this->device.PushReply(Words({S_FALSE, kUnitId}));
    EXPECT_EQ(E_FAIL, mgr->Slot5(1, &value, &unit));
    EXPECT_EQ(nullptr, unit);
    EXPECT_EQ(1u, kx::TheProxyTable().count());
}

TYPED_TEST_P(UnitMgrYields, InterfacePointersTravelAsTheirObjectIds) {
    IDrvUnitMgr* mgr = this->proxy;
    void* unit = nullptr;
    ASSERT_EQ(S_OK, kx::CreateProxyForObject(kUnitId, IID_IDrvUnit, &unit));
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
        {mgr, this->kObjectId},
        {static_cast<IUnknown*>(unit), kUnitId},
        {&foreign, 0},
    };
    for (const auto& [method, call] : slots) {
        for (const auto& [argument, id] : arguments) {
            SCOPED_TRACE("wire method " + std::to_string(method) + ", id " + std::to_string(id));
            this->device.ClearLog();
            EXPECT_EQ(S_OK, call(argument));
            ASSERT_EQ(1u, this->device.ExchangeCount());
            const Exchange sent = this->device.Exchanges()[0];
            EXPECT_EQ(method, sent.Method());
            EXPECT_EQ(id, ReadU32(sent.request, 12));
        }
    }
    EXPECT_EQ(0u, static_cast<IUnknown*>(unit)->Release());
}

REGISTER_TYPED_TEST_SUITE_P(UnitMgrYields, BothYieldsHandOutTheLiveProxyOfTheRepliedUnit,
                            AFailureHrYieldsNothingWhateverIdComesWithIt,
                            Slot7KeepsTheReplyHrWhenTheFactoryFails,
                            InterfacePointersTravelAsTheirObjectIds);
INSTANTIATE_TYPED_TEST_SUITE_P(Interfaces, UnitMgrYields, ::testing::Types<UnitMgrTable>);

}  // namespace
