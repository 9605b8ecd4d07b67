// Interfaces yielded by the adapter manager, device, mixer, profile, unit manager and channel
// manager: a new proxy of the yielded IID, the live one again for the same id, and a null
// output on every failure.
#include <string.h>
#include <kestrix/com_ref.h>

#include "support/yield_table.h"
#include "tables.h"

using namespace kx;
using namespace kxtest;

using kestrix::ComRef;

namespace {

// Checks methods that return a new interface, whose object id arrives in the device's reply. Six
// tests build YieldCase rows, each pairing a call with the request it must send, the reply length
// and the id's offset, and pass them to RunYieldTable with a proxy id of kId. The other four drive
// a proxy by hand through the scripted device and its log. Those four end by expecting a count of
// 0 from the last Release, so a leaked reference fails them.
constexpr DWORD kId = 0x00C0FFEE;

class AdapterMgrYieldTest : public ProxyTest {};
class DeviceYieldTest : public ProxyTest {};
class ProfileYieldTest : public ProxyTest {};
class UnitMgrYieldTest : public ProxyTest {};
class ChannelMgrYieldTest : public ProxyTest {};

// Interface-pointer arguments: a live proxy, and a pointer the server never handed out.
class MixerYieldTest : public ProxyTest {
  protected:
    void SetUp() override {
        ProxyTest::SetUp();
        live = Make<IUnknown>(kLiveId, IID_IUnknown);
    }
    void TearDown() override {
        // The proxy goes before the base fixture does. A count above 0 here would mean that a
        // Slot6 call kept a reference to its argument.
        EXPECT_EQ(0u, live->Release());
        ProxyTest::TearDown();
    }

    // Differs from kId, so a request that carries the mixer's own id in place of the argument's
    // does not match.
    static constexpr DWORD kLiveId = 0x71;
    IUnknown* live = nullptr;
    ForeignObject foreignObject;
    IUnknown* foreign = &foreignObject;
};

TEST_F(AdapterMgrYieldTest, BothSlotsYieldDevicesAndDifferOnlyInTheWireMethod) {
    std::vector<YieldCase<IDrvAdapterMgr>> table;
    for (DWORD slot : {3u, 4u}) {
        // The reply is 8 bytes: the hr at 0 and the object id at 4.
        table.push_back(
            {slot == 3 ? "Slot3" : "Slot4",
             [slot](IDrvAdapterMgr* p, void** out) {
                 auto** device = reinterpret_cast<IDrvDevice**>(out);
                 return slot == 3 ? p->Slot3(0x01020304, device) : p->Slot4(0x01020304, device);
             },
             [slot](void** out, DWORD id) {
                 // The wire method is the slot less the three of IUnknown: 0 for Slot3, 1 for
                 // Slot4.
                 return Bytes().Header(2, slot - 3, id).U32(0x01020304).U32(AddressOf(out));
             },
             8, 4, &IID_IDrvDevice});
    }
    RunYieldTable<IDrvAdapterMgr, CDrvAdapterMgrProxy>(device, IID_IDrvAdapterMgr, kId, table);
}

TEST_F(AdapterMgrYieldTest, TheOutAddressIsTheCallersVariable) {
    ComRef<IDrvAdapterMgr> mgr(Make<IDrvAdapterMgr>(kId, IID_IDrvAdapterMgr));
    IDrvDevice* first = nullptr;
    IDrvDevice* second = nullptr;
    device.ClearLog();
    mgr->Slot3(1, &first);
    mgr->Slot3(1, &second);
    auto log = device.Exchanges();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(AddressOf(&first), ReadU32(log[0].request, 16));
    EXPECT_EQ(AddressOf(&second), ReadU32(log[1].request, 16));
    EXPECT_EQ(0u, mgr.reset());
}

TEST_F(DeviceYieldTest, Slot3YieldsAnObjectOfTheCallersIid) {
    std::vector<YieldCase<IDrvDevice>> table;
    for (const IID* iid : {&IID_IDrvFeatureSet, &IID_IDrvBMixer, &IID_IUnknown}) {
        // iid is captured by value: the loop variable is gone when the row runs, while the IID it
        // points to is global.
        table.push_back({"Slot3", [iid](IDrvDevice* p, void** out) { return p->Slot3(*iid, out); },
                         [iid](void** out, DWORD id) {
                             return Bytes().Header(5, 0, id).Iid(*iid).U32(AddressOf(out));
                         },
                         8, 4, iid});
    }
    RunYieldTable<IDrvDevice, CDrvDeviceProxy>(device, IID_IDrvDevice, kId, table);
}

TEST_F(DeviceYieldTest, TheYieldedFeatureSetTalksAsAFeatureSet) {
    ComRef<IDrvDevice> dev(Make<IDrvDevice>(kId, IID_IDrvDevice));
    device.PushReply(Bytes().U32(S_OK).U32(0x51));
    IDrvFeatureSet* features = nullptr;
    ASSERT_EQ(S_OK, dev->Slot3(IID_IDrvFeatureSet, reinterpret_cast<void**>(&features)));
    ASSERT_NE(nullptr, features);
    DWORD values[4] = {}, value = 0;
    BYTE block[512] = {};
    device.ClearLog();
    features->Slot3(values, &value, block);
    ASSERT_EQ(1u, device.ExchangeCount());
    EXPECT_EQ(13u, device.Exchanges()[0].WireIface());
    EXPECT_EQ(0x51u, device.Exchanges()[0].ObjectId());
    EXPECT_EQ(0u, features->Release());
    EXPECT_EQ(0u, dev.reset());
}

TEST_F(DeviceYieldTest, AnIidWithoutAProxyClassIsAskedForButYieldsNothing) {
    ComRef<IDrvDevice> dev(Make<IDrvDevice>(kId, IID_IDrvDevice));
    device.ClearLog();
    device.PushReply(Bytes().U32(S_OK).U32(0x52));
    void* out = kStalePointer;
    EXPECT_EQ(E_FAIL, dev->Slot3(IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    ASSERT_EQ(1u, device.ExchangeCount());
    EXPECT_EQ(Hex(Bytes().Header(5, 0, kId).Iid(IID_IClassFactory).U32(AddressOf(&out))),
              Hex(device.Exchanges()[0].request));
    EXPECT_EQ(1u, ProxyCount());
    EXPECT_EQ(0u, dev.reset());
}

TEST_F(MixerYieldTest, YieldsLines) {
    std::vector<YieldCase<IDrvBMixer>> table = {
        {"Slot4",
         [](IDrvBMixer* p, void** out) {
             return p->Slot4(0x0BADCAFE, reinterpret_cast<IDrvBMixerLine**>(out));
         },
         [](void** out, DWORD id) {
             // The mixer's wire numbers start at Slot4, so Slot4 is 0 and Slot6 is 2, one lower
             // than the slot less three.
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
             // A pointer that is no proxy has no object id; the call still goes out, with 0 in its
             // place.
             return p->Slot6(foreign, reinterpret_cast<IDrvBMixerLine**>(out));
         },
         [](void** out, DWORD id) { return Bytes().Header(9, 2, id).U32(0).U32(AddressOf(out)); },
         8, 4, &IID_IDrvBMixerLine},
    };
    RunYieldTable<IDrvBMixer, CDrvBMixerProxy>(device, IID_IDrvBMixer, kId, table);
}

TEST_F(ProfileYieldTest, Slot5YieldsAPlainUnknown) {
    static const DWORD kR4[4] = {0x41, 0x42, 0x43, 0x44};
    static DWORD r4[4];
    std::vector<YieldCase<IDrvProfile>> table = {
        {"Slot5",
         [](IDrvProfile* p, void** out) {
             // Refilled for each call so that every request carries kR4, whatever an earlier reply
             // left in r4. In the 24-byte reply 16 bytes lie between the hr and the id, which puts
             // the id at 20.
             memcpy(r4, kR4, sizeof r4);
             return p->Slot5(0xAA, 0xBB, r4, reinterpret_cast<IUnknown**>(out));
         },
         [](void** out, DWORD id) {
             return Bytes().Header(8, 2, id).U32(0xAA).U32(0xBB).Raw(kR4, 16).U32(AddressOf(out));
         },
         24, 20, &IID_IUnknown},
    };
    RunYieldTable<IDrvProfile, CDrvProfileProxy>(device, IID_IDrvProfile, kId, table);
}

TEST_F(UnitMgrYieldTest, Slot5YieldsTheUnitOfTheRepliedId) {
    // Passed by pointer but sent as its value. Static storage lets the lambdas use it without a
    // capture.
    static const DWORD kValue = 5;
    std::vector<YieldCase<IDrvUnitMgr>> table = {
        {"Slot5",
         [](IDrvUnitMgr* p, void** out) {
             return p->Slot5(0x51, &kValue, reinterpret_cast<IDrvUnit**>(out));
         },
         [](void** out, DWORD id) {
             return Bytes().Header(15, 2, id).U32(0x51).U32(kValue).U32(AddressOf(out));
         },
         8, 4, &IID_IDrvUnit},
    };
    RunYieldTable<IDrvUnitMgr, CDrvUnitMgrProxy>(device, IID_IDrvUnitMgr, kId, table);
}

// The channel's id follows the 33 record bytes of the reply.
TEST_F(ChannelMgrYieldTest, Slot3YieldsTheChannelWhoseIdFollowsTheRecord) {
    static KxChannelRecord record;
    std::vector<YieldCase<IDrvChannelMgr>> table = {
        {"Slot3",
         [](IDrvChannelMgr* p, void** out) {
             // Reset before each call, because a reply may change the record and the next request
             // must again carry 0x21 bytes.
             memset(&record, 0x21, sizeof record);
             return p->Slot3(&record, reinterpret_cast<IDrvChannel**>(out));
         },
         [](void** out, DWORD id) {
             const Memory sent(33, 0x21);  // the record as the call sent it
             // The 33 bytes go unpadded, so the address starts at 12 + 33 = 45. In the reply the
             // id is at 4 + 33 = 37 and the length is 41.
             return Bytes().Header(160, 0, id).Raw(sent.data(), 33).U32(AddressOf(out));
         },
         41, 37, &IID_IDrvChannel},
    };
    RunYieldTable<IDrvChannelMgr, CDrvChannelMgrProxy>(device, IID_IDrvChannelMgr, kId, table);
}

// The profile's r4 is checked before anything else: a null one leaves the output null.
TEST_F(ProfileYieldTest, Slot5WithoutR4NullsTheOutputAndSendsNothing) {
    ComRef<IDrvProfile> profile(Make<IDrvProfile>(kId, IID_IDrvProfile));
    IUnknown* out = static_cast<IUnknown*>(kStalePointer);
    device.ClearLog();
    EXPECT_EQ(E_POINTER, profile->Slot5(0, 0, nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, device.ExchangeCount());
    EXPECT_EQ(0u, profile.reset());
}

}  // namespace
