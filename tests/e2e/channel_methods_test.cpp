// Channel manager and channel: every slot against the driver's playback model (Slot3 of the
// manager is walked in tree_test.cpp).
#include <string.h>
#include <kestrix/com_ref.h>

#include "e2e_fixture.h"

namespace kxe2e {
using kestrix::ComRef;

namespace {

// The base fixture opens no device, so the test takes device 1 itself and must release it before
// TearDown.
class E2eChannelMethodsTest : public E2eTest {};

TEST_F(E2eChannelMethodsTest, ManagerAndChannel) {
    ComRef<IDrvDevice> device(Device(1));
    ASSERT_NE(nullptr, device);
    ComRef<IDrvChannelMgr> manager(DeviceObject<IDrvChannelMgr>(device, IID_IDrvChannelMgr));
    ASSERT_NE(nullptr, manager);
    KxChannelRecord record = {};
    IDrvChannel* channel = static_cast<IDrvChannel*>(kSentinelPointer);
    ASSERT_EQ(S_OK, manager->Slot3(&record, &channel));
    auto format = [&] {
        KxChannelTriple t = {kSentinel, kSentinel, kSentinelByte};
        EXPECT_EQ(S_OK, channel->Slot3(&t));
        return t;
    };
    auto position = [&] {
        DWORD frames = kSentinel;
        EXPECT_EQ(S_OK, channel->Slot6(&frames));
        return frames;
    };
    KxChannelBlock samples;
    for (DWORD i = 0; i < 1024; ++i) samples.values[i] = i;

    RunCases({
        {"manager Slot4 reads and stores the configuration",
         [&] {
             DWORD config[13];
             for (DWORD& v : config) v = kSentinel;
             config[0] = 0;
             EXPECT_EQ(S_OK, manager->Slot4(config));
             EXPECT_EQ(2u, config[1]);  // channels
             EXPECT_EQ(48000u, config[2]);
             EXPECT_EQ(256u, config[3]);
             DWORD set[13] = {1, 0, 44100, 512};
             for (DWORD i = 4; i < 13; ++i) set[i] = 0xC0 + i;
             EXPECT_EQ(S_OK, manager->Slot4(set));
             for (DWORD& v : config) v = kSentinel;
             config[0] = 0;
             EXPECT_EQ(S_OK, manager->Slot4(config));
             EXPECT_EQ(44100u, config[2]);
             EXPECT_EQ(512u, config[3]);
             EXPECT_EQ(0, memcmp(set + 4, config + 4, 9 * sizeof(DWORD)));
             DWORD bad[13] = {1, 0, 0, 512};
             EXPECT_EQ(E_INVALIDARG, manager->Slot4(bad));
             EXPECT_EQ(0u, bad[3]);
         }},
        {"Slot3 reads the default format",
         [&] {
             KxChannelTriple t = format();
             EXPECT_EQ(48000u, t.value1);
             EXPECT_EQ(24u, t.value2);
             EXPECT_EQ(2, t.flag);
         }},
        {"Slot4 sets a format; refuses a bad one and answers the old",
         [&] {
             KxChannelTriple set = {96000, 16, 4};
             EXPECT_EQ(S_OK, channel->Slot4(&set));
             EXPECT_EQ(96000u, set.value1);
             KxChannelTriple bad = {1000, 16, 2};
             EXPECT_EQ(E_INVALIDARG, channel->Slot4(&bad));
             EXPECT_EQ(96000u, bad.value1);
             EXPECT_EQ(4, bad.flag);
             KxChannelTriple now = format();
             EXPECT_EQ(16u, now.value2);
             EXPECT_EQ(4, now.flag);
         }},
        {"Slot5 sets the volume within 16 bits",
         [&] {
             EXPECT_EQ(S_OK, channel->Slot5(0x8000));
             EXPECT_EQ(E_INVALIDARG, channel->Slot5(0x10000));
         }},
        {"Slot7 writes only while running: Slot8 starts, Slot9 stops",
         [&] {
             EXPECT_EQ(kBusy, channel->Slot7(&samples));
             EXPECT_EQ(S_OK, channel->Slot8());
             EXPECT_EQ(S_OK, channel->Slot7(&samples));
             EXPECT_EQ(S_OK, channel->Slot7(&samples));
             EXPECT_EQ(1024u, position());  // 8192 bytes of 16-bit, 4-channel frames
             EXPECT_EQ(S_OK, channel->Slot9());
             EXPECT_EQ(kBusy, channel->Slot7(&samples));
             EXPECT_EQ(1024u, position());
         }},
        {"Slot10 resets the position",
         [&] {
             EXPECT_EQ(S_OK, channel->Slot10());
             EXPECT_EQ(0u, position());
         }},
    });
    EXPECT_EQ(0u, channel->Release());
    EXPECT_EQ(0u, manager.reset());
    EXPECT_EQ(0u, device.reset());
}

}  // namespace
}  // namespace kxe2e
