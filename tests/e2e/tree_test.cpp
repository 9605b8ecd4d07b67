// The adapter's whole object tree, walked from the root as a control panel does, and the
// identity rules of QueryInterface across the driver's ids.
#include <string.h>

#include <iterator>
#include <vector>

#include "e2e_fixture.h"

namespace kxe2e {
namespace {

// Device d of the test adapter answers to serial kSerial0 + d, so 0x4B580001 and 0x4B580002 find
// devices 0 and 1, and kSerial0 + 2 is the first serial that must yield kNotFound.
constexpr DWORD kSerial0 = 0x4B580001;

// `iid` asks the device for the object; `kind` and `type` together select the same object's entry
// in DriverRefsOf.
struct DeviceChild {
    const IID* iid;
    const char* kind;
    uint32_t type;
};

// The order matters: WalkDevice casts entries 1, 5 and 6 to the mixer, unit manager and channel
// manager by position, and a reordered table would still compile while casting to the wrong
// interface.
const DeviceChild kDeviceChildren[] = {
    {&IID_IDrvFeatureSet, "IDrvFeatureSet", 11}, {&IID_IDrvBMixer, "IDrvBMixer", 4},
    {&IID_IDrvProfile, "IDrvProfile", 3},        {&IID_IDrvRemote, "IDrvRemote", 10},
    {&IID_IDrvCorvel, "IDrvCorvel", 9},          {&IID_IDrvUnitMgr, "IDrvUnitMgr", 12},
    {&IID_IDrvChannelMgr, "IDrvChannelMgr", 7},
};

// Indexed by channel number: WalkChannels expects name i back when it asks for channel i.
const char* const kChannelNames[] = {"Main Out", "Monitor"};

// The walkers add one reference per object to `held` and leave its release to the test, so the
// driver's counts can be compared while the whole tree is alive.
class E2eTreeTest : public E2eTest {
  protected:
    // Every object one device yields, each held once in `held`.
    void WalkDevice(IDrvDevice* device, std::vector<IUnknown*>& held);
    void WalkMixer(IDrvBMixer* mixer, std::vector<IUnknown*>& held);
    void WalkUnits(IDrvUnitMgr* manager, std::vector<IUnknown*>& held);
    void WalkChannels(IDrvChannelMgr* manager, std::vector<IUnknown*>& held);
};

// A failed ASSERT only returns from the function it stands in, so each nested walk is wrapped in
// ASSERT_NO_FATAL_FAILURE to stop its caller as well.
void E2eTreeTest::WalkDevice(IDrvDevice* device, std::vector<IUnknown*>& held) {
    // Borrowed pointers in table order, kept for the casts below; the references belong to `held`.
    IUnknown* children[std::size(kDeviceChildren)] = {};
    for (size_t c = 0; c < std::size(kDeviceChildren); ++c) {
        const DeviceChild& child = kDeviceChildren[c];
        SCOPED_TRACE(child.kind);
        IUnknown* object = DeviceObject<IUnknown>(device, *child.iid);
        ASSERT_NE(nullptr, object);
        held.push_back(object);
        children[c] = object;
        EXPECT_REF(object, 1);

        // The device answers a query for the same object with the same proxy.
        void* queried = kSentinelPointer;
        // A successful query adds a reference to the shared proxy, so the count goes from 1 to 2
        // and the Release that follows must return 1.
        EXPECT_EQ(S_OK, device->QueryInterface(*child.iid, &queried));
        EXPECT_EQ(static_cast<void*>(object), queried);
        EXPECT_REF(object, 2);
        EXPECT_EQ(1u, object->Release());

        void* self = kSentinelPointer;
        // Asking the object for its own interface must also give the same pointer, again with one
        // reference to hand back.
        EXPECT_EQ(S_OK, object->QueryInterface(*child.iid, &self));
        EXPECT_EQ(static_cast<void*>(object), self);
        EXPECT_EQ(1u, object->Release());
    }
    // These casts hold because each pointer was obtained with the matching interface id from
    // kDeviceChildren.
    ASSERT_NO_FATAL_FAILURE(WalkMixer(static_cast<IDrvBMixer*>(children[1]), held));
    ASSERT_NO_FATAL_FAILURE(WalkUnits(static_cast<IDrvUnitMgr*>(children[5]), held));
    ASSERT_NO_FATAL_FAILURE(WalkChannels(static_cast<IDrvChannelMgr*>(children[6]), held));
}

void E2eTreeTest::WalkMixer(IDrvBMixer* mixer, std::vector<IUnknown*>& held) {
    for (DWORD i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        IDrvBMixerLine* line = Line(mixer, i);
        ASSERT_NE(nullptr, line);
        held.push_back(line);
        KxRecord29 info;
        // Every word starts as the sentinel, so a field the call leaves untouched can't pass for
        // an answer; word 0 is then set because it is an input.
        for (DWORD& v : info.values) v = kSentinel;
        info.values[0] = 0;  // read
        EXPECT_EQ(S_OK, line->Slot3(&info));
        EXPECT_EQ(i, info.values[1]);
        EXPECT_EQ(i == 0 ? 0u : 1u, info.values[2]);  // the master line, then inputs
        void* self = kSentinelPointer;
        EXPECT_EQ(S_OK, line->QueryInterface(IID_IDrvBMixerLine, &self));
        EXPECT_EQ(static_cast<void*>(line), self);
        EXPECT_EQ(1u, line->Release());
    }
    // Index 4 is one past the last line. Starting from the sentinel proves that the refused call
    // itself wrote the null.
    IDrvBMixerLine* none = static_cast<IDrvBMixerLine*>(kSentinelPointer);
    EXPECT_EQ(E_INVALIDARG, mixer->Slot4(4, &none));
    EXPECT_EQ(nullptr, none);
}

void E2eTreeTest::WalkUnits(IDrvUnitMgr* manager, std::vector<IUnknown*>& held) {
    for (DWORD i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        DWORD attach = 0;
        IDrvUnit* unit = static_cast<IDrvUnit*>(kSentinelPointer);
        // With `attach` at 0 the unit is fetched without being marked attached.
        ASSERT_EQ(S_OK, manager->Slot5(i, &attach, &unit));
        ASSERT_NE(nullptr, unit);
        held.push_back(unit);
        DWORD index = kSentinel;
        // Slot8 is the inverse of Slot5: handed the proxy, it must give back the index that
        // produced it.
        EXPECT_EQ(S_OK, manager->Slot8(unit, &index));
        EXPECT_EQ(i, index);
    }
    DWORD attach = 0;
    IDrvUnit* none = static_cast<IDrvUnit*>(kSentinelPointer);
    EXPECT_EQ(E_INVALIDARG, manager->Slot5(3, &attach, &none));
    EXPECT_EQ(nullptr, none);
}

void E2eTreeTest::WalkChannels(IDrvChannelMgr* manager, std::vector<IUnknown*>& held) {
    // Borrowed copies for the lookup by name below; `held` owns the references.
    IDrvChannel* byIndex[2] = {};
    for (DWORD i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        KxChannelRecord record = {};
        // With an empty name, `flag` selects the channel by index, and the call fills in the name.
        record.flag = BYTE(i);
        IDrvChannel* channel = static_cast<IDrvChannel*>(kSentinelPointer);
        ASSERT_EQ(S_OK, manager->Slot3(&record, &channel));
        ASSERT_NE(nullptr, channel);
        held.push_back(channel);
        byIndex[i] = channel;
        EXPECT_STREQ(kChannelNames[i], reinterpret_cast<const char*>(record.data));
        EXPECT_EQ(i, record.flag);
    }
    // Zeroing the record first terminates the name, since memcpy copies only the seven letters of
    // "Monitor".
    KxChannelRecord byName = {};
    memcpy(byName.data, "Monitor", 7);
    // 0xEE is no channel index, so only the name can lead to the result; the call must replace it
    // with 1, the index of "Monitor".
    byName.flag = 0xEE;
    IDrvChannel* monitor = static_cast<IDrvChannel*>(kSentinelPointer);
    EXPECT_EQ(S_OK, manager->Slot3(&byName, &monitor));
    EXPECT_EQ(byIndex[1], monitor);
    EXPECT_EQ(1u, byName.flag);
    // Only the expected proxy is released, from 2 references to 1; on a mismatch the pointer could
    // still be the sentinel, and calling through it would crash the test.
    if (monitor == byIndex[1]) {
        EXPECT_EQ(1u, monitor->Release());
    }

    KxChannelRecord unknown = {};
    memcpy(unknown.data, "Surround", 8);
    IDrvChannel* none = static_cast<IDrvChannel*>(kSentinelPointer);
    EXPECT_EQ(kNotFound, manager->Slot3(&unknown, &none));
    EXPECT_EQ(nullptr, none);
}

TEST_F(E2eTreeTest, WalksEveryObjectAndReleasesEveryProxy) {
    std::vector<IUnknown*> held;
    for (DWORD d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        IDrvDevice* device = Device(d);
        ASSERT_NE(nullptr, device);
        held.push_back(device);
        IDrvDevice* bySerial = static_cast<IDrvDevice*>(kSentinelPointer);
        // Lookup by serial must reach the proxy that lookup by index built, which is why the count
        // becomes 2 and not a second proxy with 1.
        EXPECT_EQ(S_OK, root_->Slot4(kSerial0 + d, &bySerial));
        EXPECT_EQ(device, bySerial);
        EXPECT_REF(device, 2);
        EXPECT_EQ(1u, device->Release());
        ASSERT_NO_FATAL_FAILURE(WalkDevice(device, held));
    }

    IDrvDevice* none = static_cast<IDrvDevice*>(kSentinelPointer);
    EXPECT_EQ(E_INVALIDARG, root_->Slot3(2, &none));
    EXPECT_EQ(nullptr, none);
    // The previous call left null here, so the sentinel is put back; otherwise an untouched out
    // pointer would pass.
    none = static_cast<IDrvDevice*>(kSentinelPointer);
    EXPECT_EQ(kNotFound, root_->Slot4(kSerial0 + 2, &none));
    EXPECT_EQ(nullptr, none);

    // The driver holds exactly one reference per proxy the client holds.
    EXPECT_EQ(2u, DriverRefsOf(driver(), "IDrvDevice", 2));
    // Two devices with one child of each kind give 2 references per kind.
    for (const DeviceChild& child : kDeviceChildren) {
        EXPECT_EQ(2u, DriverRefsOf(driver(), child.kind, child.type)) << child.kind;
    }
    // Totals over both devices: 2 x 4 lines, 2 x 3 units and 2 x 2 channels.
    EXPECT_EQ(8u, DriverRefsOf(driver(), "IDrvBMixerLine", 5));
    EXPECT_EQ(6u, DriverRefsOf(driver(), "IDrvUnit", 13));
    EXPECT_EQ(4u, DriverRefsOf(driver(), "IDrvChannel", 8));
    EXPECT_EQ(S_FALSE, module_->CanUnloadNow());

    // Newest first, so a device's children go before the device itself. Each Release must reach 0,
    // as the walks handed back every extra reference.
    for (auto it = held.rbegin(); it != held.rend(); ++it) EXPECT_EQ(0u, (*it)->Release());
    // The two excepted kinds are not in `held`, so they may outlive it; anything else left here is
    // a leaked driver reference.
    for (const kxdriver::ObjectInfo& o : driver().Objects()) {
        if (o.kind != "IDrvAdapterMgr" && o.kind != "ICallbackManager") {
            ADD_FAILURE() << o.kind << " id " << o.id << " still has " << o.refCount;
        }
    }
}

// The last argument of DriverRefsOf tells the two identities of one device apart: 0 counts its
// IUnknown, 2 its IDrvDevice.
TEST_F(E2eTreeTest, QueryInterfaceKeepsOneProxyPerDriverId) {
    IDrvDevice* device = Device(0);
    ASSERT_NE(nullptr, device);

    // IUnknown is the driver's answer: an id of its own, so a proxy of its own.
    void* unknown = kSentinelPointer;
    ASSERT_EQ(S_OK, device->QueryInterface(IID_IUnknown, &unknown));
    ASSERT_NE(static_cast<void*>(device), unknown);
    IUnknown* deviceUnknown = static_cast<IUnknown*>(unknown);
    EXPECT_EQ(1u, DriverRefsOf(driver(), "IDrvDevice", 0));
    EXPECT_REF(device, 1);

    // Back from IUnknown to the device interface: the live device proxy.
    void* back = kSentinelPointer;
    EXPECT_EQ(S_OK, deviceUnknown->QueryInterface(IID_IDrvDevice, &back));
    EXPECT_EQ(static_cast<void*>(device), back);
    EXPECT_REF(device, 2);
    EXPECT_EQ(2u, DriverRefsOf(driver(), "IDrvDevice", 2));
    EXPECT_EQ(1u, device->Release());

    // An IUnknown proxy is never handed out again: the same id builds a new one.
    void* again = kSentinelPointer;
    ASSERT_EQ(S_OK, device->QueryInterface(IID_IUnknown, &again));
    // `unknown` is still held here, so a differing address does mean a second proxy and not reused
    // memory.
    EXPECT_NE(unknown, again);
    EXPECT_EQ(2u, DriverRefsOf(driver(), "IDrvDevice", 0));
    EXPECT_EQ(0u, static_cast<IUnknown*>(again)->Release());
    EXPECT_EQ(0u, deviceUnknown->Release());
    EXPECT_EQ(0u, DriverRefsOf(driver(), "IDrvDevice", 0));

    IDrvBMixer* mixer = DeviceObject<IDrvBMixer>(device, IID_IDrvBMixer);
    ASSERT_NE(nullptr, mixer);
    struct Refusal {
        IUnknown* object;
        const IID* iid;
        const char* what;
    };
    const Refusal refusals[] = {
        {mixer, &IID_IDrvDevice, "a mixer is not a device"},
        {mixer, &IID_IDrvBMixerLine, "lines come from their mixer's methods"},
        {device, &IID_IDrvUnit, "units come from their manager"},
        {device, &IID_ICallbackManagerKeepAlive, "a local interface of the server"},
    };
    for (const Refusal& r : refusals) {
        // Set afresh for each refusal, so the null check shows that this very call cleared the
        // pointer.
        void* out = kSentinelPointer;
        EXPECT_EQ(E_NOINTERFACE, r.object->QueryInterface(*r.iid, &out)) << r.what;
        EXPECT_EQ(nullptr, out) << r.what;
    }
    void* line = kSentinelPointer;
    // The device's own getter must refuse a line just as QueryInterface does.
    EXPECT_EQ(E_NOINTERFACE, device->Slot3(IID_IDrvBMixerLine, &line));
    EXPECT_EQ(nullptr, line);

    // The profile names the device's objects by their IUnknown; querying that finds the proxy
    // the client already holds.
    IDrvProfile* profile = DeviceObject<IDrvProfile>(device, IID_IDrvProfile);
    ASSERT_NE(nullptr, profile);
    DWORD r4[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    IUnknown* named = static_cast<IUnknown*>(kSentinelPointer);
    // The 4 is the mixer's type in kDeviceChildren. It comes back in r4[0], and r4[3] carries the
    // serial of device 0.
    ASSERT_EQ(S_OK, profile->Slot5(4, 0, r4, &named));
    EXPECT_EQ(4u, r4[0]);
    EXPECT_EQ(0u, r4[1]);
    EXPECT_EQ(kSerial0, r4[3]);
    void* namedMixer = kSentinelPointer;
    EXPECT_EQ(S_OK, named->QueryInterface(IID_IDrvBMixer, &namedMixer));
    EXPECT_EQ(static_cast<void*>(mixer), namedMixer);
    EXPECT_REF(mixer, 2);
    EXPECT_EQ(1u, mixer->Release());
    // `named` is a proxy separate from the mixer's, so its only reference goes here while the
    // mixer keeps its own.
    EXPECT_EQ(0u, named->Release());

    EXPECT_EQ(0u, profile->Release());
    EXPECT_EQ(0u, mixer->Release());
    EXPECT_EQ(0u, device->Release());
}

}  // namespace
}  // namespace kxe2e
