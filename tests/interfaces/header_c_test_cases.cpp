// The server called by a C client: a 48-byte record passed by value and a method without
// arguments arrive as from a C++ client.
#include "header_c_calls.h"
#include "wire_cases.h"

using namespace kx;
using namespace kxtest;

namespace {

class CClientTest : public InterfaceTest {};

TEST_F(CClientTest, CallsThroughTheCVtableReachTheWire) {
    IDrvBMixer* mixer = Make<IDrvBMixer>(0x61, IID_IDrvBMixer);
    IDrvBMixerLine* line = Make<IDrvBMixerLine>(0x62, IID_IDrvBMixerLine);
    KxRecord12 record;
    for (DWORD i = 0; i < 12; ++i) record.values[i] = 0x1000 + i;
    device.ClearLog();
    device.PushReply(Bytes().U32(0x11));
    device.PushReply(Bytes().U32(0x22));
    EXPECT_EQ(0x11, KxcMixerSlot7(mixer, line, nullptr, 0xABCD, &record));
    EXPECT_EQ(0x22, KxcLineSlot9(line));
    auto log = device.Exchanges();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(Hex(Bytes().Header(9, 4, 0x61).U32(0x62).U32(0).U32(0xABCD).Raw(&record, 48)),
              Hex(log[0].request));
    EXPECT_EQ(Hex(Bytes().Header(10, 6, 0x62)), Hex(log[1].request));
    EXPECT_EQ(0u, line->Release());
    EXPECT_EQ(0u, KxcRelease(mixer));
}

}  // namespace
