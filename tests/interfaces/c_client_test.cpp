// The server called by a C client through its own vtables: a 48-byte record passed by value,
// a method without arguments, and the first and last slots of each unit interface arrive as
// from a C++ client.
#include <functional>
#include <kestrix/com_ref.h>
#include <vector>

#include "support/c_client.h"
#include "support/proxy_fixture.h"
#include "support/wire_bytes.h"

using namespace kx;
using namespace kxtest;

using kestrix::ComRef;

namespace {

// Makes proxies, calls them through the Kxc functions and compares what the fixture's device
// logged with the requests expected. Replies are queued before the calls and used in the same
// order. The slot test reads the method number of the latest exchange after each call, while the
// null IID test expects no exchange at all and no further open of the device.
class CClientTest : public ProxyTest {
  protected:
    // The call is the argument, so it has finished before the log is read and its exchange is the
    // last one. The log must not be empty when back() is reached.
    DWORD MethodOf(HRESULT hr) {
        EXPECT_EQ(S_OK, hr);
        return device.Exchanges().back().Method();
    }
};

TEST_F(CClientTest, CallsThroughTheCVtableReachTheWire) {
    IDrvBMixer* mixer = Make<IDrvBMixer>(0x61, IID_IDrvBMixer);
    ComRef<IDrvBMixerLine> line(Make<IDrvBMixerLine>(0x62, IID_IDrvBMixerLine));
    KxRecord12 record;
    for (DWORD i = 0; i < 12; ++i) record.values[i] = 0x1000 + i;
    device.ClearLog();
    device.PushReply(Bytes().U32(0x11));
    device.PushReply(Bytes().U32(0x22));
    EXPECT_EQ(0x11, KxcMixerSlot7(mixer, line, nullptr, 0xABCD, &record));
    EXPECT_EQ(0x22, KxcLineSlot9(line));
    auto log = device.Exchanges();
    ASSERT_EQ(2u, log.size());
    ExpectSameBytes(Bytes().Header(9, 4, 0x61).U32(0x62).U32(0).U32(0xABCD).Raw(&record, 48),
                    log[0].request, "Slot7 request");
    ExpectSameBytes(Bytes().Header(10, 6, 0x62), log[1].request, "Slot9 request");
    EXPECT_EQ(0u, line.reset());
    EXPECT_EQ(0u, KxcRelease(mixer));
}

TEST_F(CClientTest, UnitCallsLandOnTheSameSlotsAsFromCxx) {
    auto* unit = Make<IDrvUnit>(0x60, IID_IDrvUnit);
    auto* unitMgr = Make<IDrvUnitMgr>(0x61, IID_IDrvUnitMgr);
    auto* channel = Make<IDrvChannel>(0x62, IID_IDrvChannel);
    auto* channelMgr = Make<IDrvChannelMgr>(0x63, IID_IDrvChannelMgr);
    BYTE value[16] = {}, bytes[2] = {}, byte = 0;
    DWORD values[13] = {};
    EXPECT_EQ(0u, MethodOf(KxcUnitSlot3(unit, 1, 2)));
    // The number is not simply the slot less three: Slot47 sends 46 and Slot51 sends 47, while
    // Slot3 sends 0.
    EXPECT_EQ(46u, MethodOf(KxcUnitSlot47(unit, 1, &byte)));
    EXPECT_EQ(47u, MethodOf(KxcUnitSlot51(unit, value, bytes, 2)));
    EXPECT_EQ(12u, MethodOf(KxcUnitMgrSlot15(unitMgr, 2, values)));
    EXPECT_EQ(7u, MethodOf(KxcChannelSlot10(channel)));
    EXPECT_EQ(1u, MethodOf(KxcChannelMgrSlot4(channelMgr, values)));
    EXPECT_EQ(0u, channelMgr->Release());
    EXPECT_EQ(0u, channel->Release());
    EXPECT_EQ(0u, unitMgr->Release());
    EXPECT_EQ(0u, unit->Release());
}

// A C client's REFIID is a pointer: null is refused with E_POINTER before anything is sent, and
// an interface out is null.
TEST_F(CClientTest, NullIidIsRefusedInEveryMethodThatTakesOne) {
    ComRef<IDrvDevice> device_proxy(Make<IDrvDevice>(0x63, IID_IDrvDevice));
    ComRef<IDrvBMixerLine> line(Make<IDrvBMixerLine>(0x64, IID_IDrvBMixerLine));
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_Kestrix, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)));
    struct Case {
        const char* method;
        std::function<HRESULT(void**)> call;
    };
    const std::vector<Case> cases = {
        {"IDrvDevice::QueryInterface",
         [&](void** out) { return KxcQueryInterfaceNullIid(device_proxy, out); }},
        {"IDrvDevice::Slot3", [&](void** out) { return KxcDeviceSlot3NullIid(device_proxy, out); }},
        {"IDrvBMixerLine::QueryInterface",
         [&](void** out) { return KxcQueryInterfaceNullIid(line, out); }},
        {"IClassFactory::QueryInterface",
         [&](void** out) { return KxcClassFactoryQueryNullIid(factory, out); }},
        {"IClassFactory::CreateInstance",
         [&](void** out) { return KxcCreateInstanceNullIid(factory, out); }},
        {"DllGetClassObject (IID)", [](void** out) { return KxcGetClassObjectNullIid(out); }},
        {"DllGetClassObject (CLSID)", [](void** out) { return KxcGetClassObjectNullClsid(out); }},
    };
    device.ClearLog();
    const size_t opens = device.Opens();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        void* out = reinterpret_cast<void*>(0xDEADBEEF);
        EXPECT_EQ(E_POINTER, c.call(&out));
        EXPECT_TRUE(out == nullptr || out == reinterpret_cast<void*>(0xDEADBEEF));
    }
    EXPECT_EQ(0u, device.ExchangeCount());
    EXPECT_EQ(opens, device.Opens());
    factory->Release();
    line.reset();
    device_proxy.reset();
}

}  // namespace
