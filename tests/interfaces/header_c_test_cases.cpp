// The server called by a C client: a 48-byte record passed by value and a method without
// arguments arrive as from a C++ client.
#include "header_c_calls.h"
#include "wire_cases.h"

#include <functional>

using namespace kx;
using namespace kxtest;

namespace {

// Runs the calls declared in header_c_calls.h against proxies and compares the logged requests, as
// hex, with ones built by hand. The first test queues two replies and makes two calls, then looks
// at both exchanges. The second makes calls with a null id and expects E_POINTER with neither an
// exchange nor an open of the device.
class CClientTest : public InterfaceTest {};

TEST_F(CClientTest, CallsThroughTheCVtableReachTheWire) {
    IDrvBMixer* mixer = Make<IDrvBMixer>(0x61, IID_IDrvBMixer);
    IDrvBMixerLine* line = Make<IDrvBMixerLine>(0x62, IID_IDrvBMixerLine);
    KxRecord12 record;
    // Distinct words, 0x1000 to 0x100B, make a shifted or missing part of the record visible.
    for (DWORD i = 0; i < 12; ++i) record.values[i] = 0x1000 + i;
    device.ClearLog();
    // The first reply answers Slot7 and the second Slot9, and each value is returned as that
    // call's HRESULT.
    device.PushReply(Bytes().U32(0x11));
    device.PushReply(Bytes().U32(0x22));
    EXPECT_EQ(0x11, KxcMixerSlot7(mixer, line, nullptr, 0xABCD, &record));
    EXPECT_EQ(0x22, KxcLineSlot9(line));
    auto log = device.Exchanges();
    ASSERT_EQ(2u, log.size());
    // After the 12-byte header come the line's id, 0 for the null pointer, the value and the 48
    // bytes of the record itself, not its address.
    EXPECT_EQ(Hex(Bytes().Header(9, 4, 0x61).U32(0x62).U32(0).U32(0xABCD).Raw(&record, 48)),
              Hex(log[0].request));
    EXPECT_EQ(Hex(Bytes().Header(10, 6, 0x62)), Hex(log[1].request));
    EXPECT_EQ(0u, line->Release());
    EXPECT_EQ(0u, KxcRelease(mixer));
}

// A C client's REFIID is a pointer: null is refused with E_POINTER before anything is sent, and
// an interface out is null.
TEST_F(CClientTest, NullIidIsRefusedInEveryMethodThatTakesOne) {
    IDrvDevice* device_proxy = Make<IDrvDevice>(0x63, IID_IDrvDevice);
    IDrvBMixerLine* line = Make<IDrvBMixerLine>(0x64, IID_IDrvBMixerLine);
    IClassFactory* factory = nullptr;
    // Asserted, because the factory cases below would otherwise call through a null pointer.
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_Kestrix, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)));
    // Gives each call the same shape, so one loop can check them all.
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
    // The log and the open count are taken here, after the setup, so that they cover only the
    // refused calls.
    device.ClearLog();
    const size_t opens = device.Opens();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The marker shows whether the call put anything but null in the out variable.
        void* out = reinterpret_cast<void*>(0xDEADBEEF);
        EXPECT_EQ(E_POINTER, c.call(&out));
        EXPECT_TRUE(out == nullptr || out == reinterpret_cast<void*>(0xDEADBEEF));
    }
    EXPECT_EQ(0u, device.ExchangeCount());
    EXPECT_EQ(opens, device.Opens());
    factory->Release();
    line->Release();
    device_proxy->Release();
}

}  // namespace
