// What the tables leave out: yielded proxies, interface-pointer arguments, and C clients.
#include "c_client.h"
#include "wire_table.h"

using namespace kxtest;

namespace {

constexpr DWORD kUnitId = 0x00000051;
// Four different bytes, so an id read one byte off or in the wrong order would not compare equal.
constexpr DWORD kChannelId = 0x0A0B0C0D;

// An interface pointer the server did not hand out.
struct ForeignObject : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so the counts are constants and a Release never
    // deletes it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

template <class Table>
class Yields : public WireTableTest<Table> {
  protected:
    // The last exchange's header: {WireIface, method, objectId}.
    Memory LastHeader() {
        // Needs at least one exchange in the log, since back() on an empty one is undefined. The
        // three u32 fields make the 12 bytes that are kept; the arguments after them are dropped.
        Memory request = this->device.Exchanges().back().request;
        return Memory(request.begin(), request.begin() + 12);
    }
};

// Instantiated for UnitMgrTable alone, which is what lets each test take this->proxy as an
// IDrvUnitMgr.
template <class Table>
class UnitMgrYields : public Yields<Table> {};
TYPED_TEST_SUITE_P(UnitMgrYields);

TYPED_TEST_P(UnitMgrYields, BothYieldsHandOutTheLiveProxyOfTheRepliedUnit) {
    IDrvUnitMgr* mgr = this->proxy;
    IDrvUnit* first = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    const DWORD value = 5;
    // The reply is queued before the call that consumes it: the hr first, then the id of the unit
    // to yield.
    this->device.PushReply(Words({S_OK, kUnitId}));
    ASSERT_EQ(S_OK, mgr->Slot5(1, &value, &first));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(kUnitId, kx::ObjectIdFromProxy(first));

    first->Slot26(7);
    // Seeing kUnitId in the header shows that the yielded proxy really addresses the replied unit.
    // Slot26 travels as method 23 because the three IUnknown slots are not counted on the wire.
    ExpectSameBytes(Bytes().Header(14, 23, kUnitId), this->LastHeader(), "the unit's request");

    IDrvUnit* second = nullptr;
    IDrvUnit* third = nullptr;
    this->device.PushReply(Words({S_OK, kUnitId}));
    EXPECT_EQ(S_OK, mgr->Slot5(1, &value, &second));
    this->device.PushReply(Words({S_OK, kUnitId}));
    EXPECT_EQ(S_OK, mgr->Slot7(&third));
    // Three yields of one id must give one proxy, whichever slot made them. Each yield adds a
    // reference, so the three pointers share a count of 3 and the releases answer 2, 1 and 0.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    EXPECT_EQ(2u, third->Release());
    EXPECT_EQ(1u, second->Release());
    EXPECT_EQ(0u, first->Release());
}

TYPED_TEST_P(UnitMgrYields, AFailureHrYieldsNothingWhateverIdComesWithIt) {
    IDrvUnitMgr* mgr = this->proxy;
    const DWORD value = 5;
    // A junk start value tells an output that was set to null from one that was never written.
    IDrvUnit* unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    this->device.PushReply(Words({DWORD(this->kFailureHr), kUnitId}));
    EXPECT_EQ(this->kFailureHr, mgr->Slot5(1, &value, &unit));
    EXPECT_EQ(nullptr, unit);
    unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    this->device.PushReply(Words({DWORD(this->kFailureHr), kUnitId}));
    EXPECT_EQ(this->kFailureHr, mgr->Slot7(&unit));
    EXPECT_EQ(nullptr, unit);
    // The one proxy left is the manager under test; a unit made in spite of the failure would
    // raise the count to 2.
    EXPECT_EQ(1u, kx::TheProxyTable().count());
}

// Slot7 reports the driver's success even when no proxy can be made for the id; Slot5 reports
// the factory's failure.
TYPED_TEST_P(UnitMgrYields, Slot7KeepsTheReplyHrWhenTheFactoryFails) {
    IDrvUnitMgr* mgr = this->proxy;
    const DWORD value = 5;
    this->device.RefuseOpens(true);  // the new unit's init fails
    IDrvUnit* unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    // S_FALSE is a success other than S_OK, so getting it back proves that the hr is the reply's
    // own and not a fresh S_OK.
    this->device.PushReply(Words({S_FALSE, kUnitId}));
    EXPECT_EQ(S_FALSE, mgr->Slot7(&unit));
    EXPECT_EQ(nullptr, unit);
    unit = reinterpret_cast<IDrvUnit*>(0xDEADBEEF);
    this->device.PushReply(Words({S_FALSE, kUnitId}));
    // The same reply and the same refused open as for Slot7, but here the factory's E_FAIL
    // replaces the driver's S_FALSE. The output is null in both cases, so a caller of Slot7 must
    // test the pointer as well as the hr.
    EXPECT_EQ(E_FAIL, mgr->Slot5(1, &value, &unit));
    EXPECT_EQ(nullptr, unit);
    EXPECT_EQ(1u, kx::TheProxyTable().count());
}

TYPED_TEST_P(UnitMgrYields, InterfacePointersTravelAsTheirObjectIds) {
    IDrvUnitMgr* mgr = this->proxy;
    void* unit = nullptr;
    ASSERT_EQ(S_OK, kx::CreateProxyForObject(INVALID_HANDLE_VALUE, kUnitId, IID_IDrvUnit, &unit));
    ForeignObject foreign;
    DWORD out = 0;
    // Each entry pairs the expected wire method with its call: the slot number less three, so
    // Slot6 is 3 and Slot12 is 9. Slot7 is absent because it takes no interface pointer to send,
    // only one to fill.
    const std::vector<std::pair<DWORD, std::function<HRESULT(IUnknown*)>>> slots = {
        {3, [mgr](IUnknown* p) { return mgr->Slot6(p); }},
        {5, [mgr, &out](IUnknown* p) { return mgr->Slot8(p, &out); }},
        {6, [mgr](IUnknown* p) { return mgr->Slot9(p); }},
        {7, [mgr](IUnknown* p) { return mgr->Slot10(p); }},
        {8, [mgr](IUnknown* p) { return mgr->Slot11(p); }},
        {9, [mgr](IUnknown* p) { return mgr->Slot12(p); }},
    };
    // Only proxies have an id to send. A null pointer and an object that is no proxy both travel
    // as 0, and the manager may be passed to itself under its own id.
    const std::vector<std::pair<IUnknown*, DWORD>> arguments = {
        {nullptr, 0},
        {mgr, this->kObjectId},
        {static_cast<IUnknown*>(unit), kUnitId},
        {&foreign, 0},
    };
    for (const auto& [method, call] : slots) {
        for (const auto& [argument, id] : arguments) {
            SCOPED_TRACE("wire method " + std::to_string(method) + ", id " + std::to_string(id));
            // Six slots with four arguments make 24 calls. Clearing the log before each one makes
            // the count of 1 and the index 0 below speak of this call alone.
            this->device.ClearLog();
            EXPECT_EQ(S_OK, call(argument));
            ASSERT_EQ(1u, this->device.ExchangeCount());
            const Exchange sent = this->device.Exchanges()[0];
            EXPECT_EQ(method, sent.Method());
            // The id is the first argument, so it sits right behind the 12-byte header.
            EXPECT_EQ(id, ReadU32(sent.request, 12));
        }
    }
    // The proxy was created with one reference, so reaching 0 here shows that none of the calls
    // kept one on its argument.
    EXPECT_EQ(0u, static_cast<IUnknown*>(unit)->Release());
}

REGISTER_TYPED_TEST_SUITE_P(UnitMgrYields, BothYieldsHandOutTheLiveProxyOfTheRepliedUnit,
                            AFailureHrYieldsNothingWhateverIdComesWithIt,
                            Slot7KeepsTheReplyHrWhenTheFactoryFails,
                            InterfacePointersTravelAsTheirObjectIds);
INSTANTIATE_TYPED_TEST_SUITE_P(units, UnitMgrYields, ::testing::Types<UnitMgrTable>);

template <class Table>
class ChannelMgrYields : public Yields<Table> {
  protected:
    // {hr, the 33 record bytes, object id at 37..40}
    static Memory Reply(HRESULT hr, DWORD id) {
        // The hr takes bytes 0..3, the data 4..35 and the flag 36, so the id starts at the
        // unaligned offset 37 and the reply is 41 bytes long. A reader that assumed padding after
        // the flag would get a wrong id.
        return Words({DWORD(hr)}) + ByteRun(32, 0x60) + One(0x9E) + Words({id});
    }
};
TYPED_TEST_SUITE_P(ChannelMgrYields);

TYPED_TEST_P(ChannelMgrYields, Slot3YieldsTheChannelWhoseIdFollowsTheRecord) {
    IDrvChannelMgr* mgr = this->proxy;
    KxChannelRecord record = {};
    IDrvChannel* channel = nullptr;
    this->device.PushReply(this->Reply(S_OK, kChannelId));
    ASSERT_EQ(S_OK, mgr->Slot3(&record, &channel));
    ASSERT_NE(nullptr, channel);
    // These two are the last and the first byte of the record, so a copy that is shifted or one
    // byte short shows up.
    EXPECT_EQ(0x9E, record.flag);
    EXPECT_EQ(0x60, record.data[0]);

    channel->Slot8();
    // Slot8 less the three IUnknown slots is method 5, sent to the id that was read from behind
    // the record.
    ExpectSameBytes(Bytes().Header(161, 5, kChannelId), this->LastHeader(),
                    "the channel's request");

    IDrvChannel* again = nullptr;
    this->device.PushReply(this->Reply(S_OK, kChannelId));
    EXPECT_EQ(S_OK, mgr->Slot3(&record, &again));
    // The second yield finds the live proxy and adds a reference to it, hence 1 and then 0 from
    // the releases.
    EXPECT_EQ(channel, again);
    EXPECT_EQ(1u, again->Release());
    EXPECT_EQ(0u, channel->Release());
}

// The two outputs follow different rules on a failure hr: the record is filled from the reply all
// the same, while the channel pointer is set to null and no proxy is made.
TYPED_TEST_P(ChannelMgrYields, AFailureHrStillCopiesTheRecordButYieldsNothing) {
    KxChannelRecord record = {};
    IDrvChannel* channel = reinterpret_cast<IDrvChannel*>(0xDEADBEEF);
    this->device.PushReply(this->Reply(this->kFailureHr, kChannelId));
    EXPECT_EQ(this->kFailureHr, this->proxy->Slot3(&record, &channel));
    EXPECT_EQ(nullptr, channel);
    EXPECT_EQ(0x9E, record.flag);
    EXPECT_EQ(1u, kx::TheProxyTable().count());
}

REGISTER_TYPED_TEST_SUITE_P(ChannelMgrYields, Slot3YieldsTheChannelWhoseIdFollowsTheRecord,
                            AFailureHrStillCopiesTheRecordButYieldsNothing);
INSTANTIATE_TYPED_TEST_SUITE_P(units, ChannelMgrYields, ::testing::Types<ChannelMgrTable>);

// A C client reaches the first and last slots of each interface through its own vtables.
template <class Table>
class CClient : public WireTableTest<Table> {
  protected:
    // The caller owns the one reference that comes back, and gets null if creation failed.
    // GoogleTest's ASSERT macros need a function returning void, so the check here is an EXPECT
    // and the test goes on.
    template <class Interface>
    Interface* Make(DWORD id, REFIID iid) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, kx::CreateProxyForObject(INVALID_HANDLE_VALUE, id, iid, &out));
        return static_cast<Interface*>(out);
    }
    // Taking the hr as a parameter means that the call under test has already run when the body
    // starts, so the last exchange in the log is that call's.
    DWORD MethodOf(HRESULT hr) {
        EXPECT_EQ(S_OK, hr);
        return this->device.Exchanges().back().Method();
    }
};
TYPED_TEST_SUITE_P(CClient);

TYPED_TEST_P(CClient, CallsLandOnTheSameSlotsAsFromCxx) {
    // The fixture's own proxy, which is why the releases at the end leave it out.
    IDrvUnit* unit = this->proxy;
    auto* unitMgr = this->template Make<IDrvUnitMgr>(0x61, IID_IDrvUnitMgr);
    auto* channel = this->template Make<IDrvChannel>(0x62, IID_IDrvChannel);
    auto* channelMgr = this->template Make<IDrvChannelMgr>(0x63, IID_IDrvChannelMgr);
    BYTE value[16] = {}, bytes[2] = {}, byte = 0;
    DWORD values[13] = {};
    EXPECT_EQ(0u, this->MethodOf(CallUnitSlot3FromC(unit, 1, 2)));
    // Slot numbers and wire methods do not keep one distance in this interface: Slot3 is method 0,
    // Slot47 is 46 and Slot51 is 47. Do not derive a method from its slot here.
    EXPECT_EQ(46u, this->MethodOf(CallUnitSlot47FromC(unit, 1, &byte)));
    EXPECT_EQ(47u, this->MethodOf(CallUnitSlot51FromC(unit, value, bytes, 2)));
    EXPECT_EQ(12u, this->MethodOf(CallUnitMgrSlot15FromC(unitMgr, 2, values)));
    EXPECT_EQ(7u, this->MethodOf(CallChannelSlot10FromC(channel)));
    EXPECT_EQ(1u, this->MethodOf(CallChannelMgrSlot4FromC(channelMgr, values)));
    EXPECT_EQ(0u, channelMgr->Release());
    EXPECT_EQ(0u, channel->Release());
    EXPECT_EQ(0u, unitMgr->Release());
}

REGISTER_TYPED_TEST_SUITE_P(CClient, CallsLandOnTheSameSlotsAsFromCxx);
// Bound to UnitTable because the test uses this->proxy as an IDrvUnit; the other three interfaces
// come from Make.
INSTANTIATE_TYPED_TEST_SUITE_P(units, CClient, ::testing::Types<UnitTable>);

}  // namespace
