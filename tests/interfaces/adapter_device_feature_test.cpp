// IDrvAdapterMgr, IDrvDevice and IDrvFeatureSet through the client header.
#include "interfaces/adapter_mgr_proxy.h"
#include "interfaces/device_proxy.h"
#include "interfaces/feature_set_proxy.h"
#include "wire_cases.h"

using namespace kx;
using namespace kxtest;

namespace {

// Checks the request bytes that proxy calls send against bytes built by hand, and what the caller
// gets back. The table tests hand rows of call and expected request to RunYieldTable or
// RunWireTable; the others make a proxy with Make, call it and read the exchanges from the
// fixture's device. Where exchanges are counted or indexed, the log is cleared first, so that
// entry 0 belongs to the call under test.
constexpr DWORD kId = 0x00C0FFEE;

class AdapterMgrTest : public InterfaceTest {};
class DeviceTest : public InterfaceTest {};
class FeatureSetTest : public InterfaceTest {};

TEST_F(AdapterMgrTest, BothSlotsYieldDevicesAndDifferOnlyInTheWireMethod) {
    std::vector<YieldCase<IDrvAdapterMgr>> table;
    // Both slots share one row shape. The lambdas capture slot by value because they run after the
    // loop has moved on.
    for (DWORD slot : {3u, 4u}) {
        table.push_back(
            {slot == 3 ? "Slot3" : "Slot4",
             [slot](IDrvAdapterMgr* p, void** out) {
                 auto** device = reinterpret_cast<IDrvDevice**>(out);
                 return slot == 3 ? p->Slot3(0x01020304, device) : p->Slot4(0x01020304, device);
             },
             [slot](void** out, DWORD id) {
                 // The method number leaves out IUnknown's three slots, so Slot3 sends 0 and Slot4
                 // sends 1. The argument and the address of the caller's out variable follow the
                 // header.
                 return Bytes().Header(2, slot - 3, id).U32(0x01020304).U32(AddressOf(out));
             },
             8, 4, &IID_IDrvDevice});
    }
    RunYieldTable<IDrvAdapterMgr, CDrvAdapterMgrProxy>(device, IID_IDrvAdapterMgr, kId, table);
}

TEST_F(AdapterMgrTest, TheOutAddressIsTheCallersVariable) {
    IDrvAdapterMgr* mgr = Make<IDrvAdapterMgr>(kId, IID_IDrvAdapterMgr);
    // Two variables alive at once have different addresses, so a proxy that sent the address of a
    // buffer of its own would fail one of the checks.
    IDrvDevice* first = nullptr;
    IDrvDevice* second = nullptr;
    device.ClearLog();
    mgr->Slot3(1, &first);
    mgr->Slot3(1, &second);
    auto log = device.Exchanges();
    ASSERT_EQ(2u, log.size());
    // Offset 16 is the 12-byte header plus the 4-byte first argument.
    EXPECT_EQ(AddressOf(&first), ReadU32(log[0].request, 16));
    EXPECT_EQ(AddressOf(&second), ReadU32(log[1].request, 16));
    EXPECT_EQ(0u, mgr->Release());
}

TEST_F(DeviceTest, Slot3YieldsAnObjectOfTheCallersIid) {
    std::vector<YieldCase<IDrvDevice>> table;
    // The pointers are to global IIDs, so the lambdas can keep a copy of iid beyond the loop.
    for (const IID* iid : {&IID_IDrvFeatureSet, &IID_IDrvBMixer, &IID_IUnknown}) {
        table.push_back({"Slot3", [iid](IDrvDevice* p, void** out) { return p->Slot3(*iid, out); },
                         [iid](void** out, DWORD id) {
                             // The IID travels as its 16 bytes, which puts the out address at 12 +
                             // 16 = 28.
                             return Bytes().Header(5, 0, id).Iid(*iid).U32(AddressOf(out));
                         },
                         8, 4, iid});
    }
    RunYieldTable<IDrvDevice, CDrvDeviceProxy>(device, IID_IDrvDevice, kId, table);
}

TEST_F(DeviceTest, TheYieldedFeatureSetTalksAsAFeatureSet) {
    IDrvDevice* dev = Make<IDrvDevice>(kId, IID_IDrvDevice);
    // A yielding reply is the HRESULT followed by the new object's id; 0x51 must turn up later as
    // the object id of the feature set's own request.
    device.PushReply(Bytes().U32(S_OK).U32(0x51));
    IDrvFeatureSet* features = nullptr;
    ASSERT_EQ(S_OK, dev->Slot3(IID_IDrvFeatureSet, reinterpret_cast<void**>(&features)));
    ASSERT_NE(nullptr, features);
    DWORD values[4] = {}, value = 0;
    BYTE block[512] = {};
    device.ClearLog();
    // The result is not checked: only the interface number and object id that the call is sent
    // under matter here.
    features->Slot3(values, &value, block);
    ASSERT_EQ(1u, device.ExchangeCount());
    EXPECT_EQ(13u, device.Exchanges()[0].WireIface());
    EXPECT_EQ(0x51u, device.Exchanges()[0].ObjectId());
    EXPECT_EQ(0u, features->Release());
    EXPECT_EQ(0u, dev->Release());
}

TEST_F(DeviceTest, AnIidWithoutAProxyClassIsAskedForButYieldsNothing) {
    IDrvDevice* dev = Make<IDrvDevice>(kId, IID_IDrvDevice);
    device.ClearLog();
    device.PushReply(Bytes().U32(S_OK).U32(0x52));
    // A non-null start value shows that the failing call itself writes null.
    void* out = kStalePointer;
    // The reply reports success and id 0x52, so E_FAIL comes from the client side, after the
    // exchange.
    EXPECT_EQ(E_FAIL, dev->Slot3(IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    ASSERT_EQ(1u, device.ExchangeCount());
    EXPECT_EQ(Hex(Bytes().Header(5, 0, kId).Iid(IID_IClassFactory).U32(AddressOf(&out))),
              Hex(device.Exchanges()[0].request));
    // The one entry is dev's own proxy; nothing was entered for 0x52.
    EXPECT_EQ(1u, TheProxyTable().count());
    EXPECT_EQ(0u, dev->Release());
}

TEST_F(FeatureSetTest, Slot3ExchangesItsThreeBuffersInFull) {
    // The three buffers lie apart in the arena, with unfilled gaps at 16 to 19 and 24 to 27. Each
    // triple at the end pairs an arena offset with a reply offset and a length: the reply is
    // packed, so the data starts at 4, 20 and 24 and ends at 24 + 512 = 536.
    std::vector<WireCase<IDrvFeatureSet>> table = {
        {"Slot3",
         [](Arena& a) {
             a.Fill(0, 16, 0x10);
             a.Fill(20, 4, 0x40);
             a.Fill(28, 512, 0x70);
         },
         [](IDrvFeatureSet* p, Arena& a) {
             return p->Slot3(a.as<DWORD>(0), a.as<DWORD>(20), a.at(28));
         },
         [](Arena& a, DWORD id) {
             return Bytes().Header(13, 0, id).Raw(a.at(0), 16).Raw(a.at(20), 4).Raw(a.at(28), 512);
         },
         536,
         {{0, 4, 16}, {20, 20, 4}, {28, 24, 512}}},
    };
    RunWireTable<IDrvFeatureSet, CDrvFeatureSetProxy>(device, IID_IDrvFeatureSet, kId, table);
}

TEST_F(FeatureSetTest, NullBuffersAreRefused) {
    IDrvFeatureSet* features = Make<IDrvFeatureSet>(kId, IID_IDrvFeatureSet);
    DWORD values[4] = {}, value = 0;
    BYTE block[512] = {};
    // Each row nulls one argument and keeps the other two valid, so the refusal can only come from
    // that one.
    CheckRefusals<IDrvFeatureSet>(
        device, features,
        {{"values", [&](IDrvFeatureSet* p) { return p->Slot3(nullptr, &value, block); }, E_POINTER},
         {"value", [&](IDrvFeatureSet* p) { return p->Slot3(values, nullptr, block); }, E_POINTER},
         {"block", [&](IDrvFeatureSet* p) { return p->Slot3(values, &value, nullptr); },
          E_POINTER}});
    EXPECT_EQ(0u, features->Release());
}

}  // namespace
