// Feature set, mixer and mixer line: every slot against the driver's meaning (the adapter
// manager's and the device's slots are walked in tree_test.cpp, the sinks in sink_test.cpp).
#include <string.h>
#include <kestrix/com_ref.h>

#include "e2e_fixture.h"

namespace kxe2e {
using kestrix::ComRef;

namespace {

constexpr DWORD kSerial0 = 0x4B580001;

// Device 0 is open as device_ for the whole test. TearDown releases it and then expects nothing of
// the module to be held, so each test must release the objects it took.
class E2eMixerMethodsTest : public E2eDeviceTest<0> {};

TEST_F(E2eMixerMethodsTest, FeatureSet) {
    ComRef<IDrvFeatureSet> features(DeviceObject<IDrvFeatureSet>(device_, IID_IDrvFeatureSet));
    ASSERT_NE(nullptr, features);
    DWORD r4[4];
    DWORD length;
    BYTE block[512];
    auto preset = [&](DWORD command, DWORD feature, DWORD len) {
        r4[0] = command;
        r4[1] = feature;
        r4[2] = r4[3] = kSentinel;
        length = len;
        memset(block, kSentinelByte, sizeof block);
    };
    BYTE pattern[512];
    for (int i = 0; i < 512; ++i) pattern[i] = BYTE(i * 7);

    RunCases({
        {"Slot3 describe",
         [&] {
             preset(2, 0, kSentinel);
             EXPECT_EQ(S_OK, features->Slot3(r4, &length, block));
             EXPECT_EQ(2u, r4[0]);
             EXPECT_EQ(8u, r4[2]);
             EXPECT_EQ(512u, r4[3]);
             EXPECT_EQ(kSerial0, length);
             DWORD lengths[8];
             memcpy(lengths, block, sizeof lengths);
             for (DWORD l : lengths) EXPECT_EQ(4u, l);
         }},
        {"Slot3 get a default feature",
         [&] {
             preset(0, 3, kSentinel);
             EXPECT_EQ(S_OK, features->Slot3(r4, &length, block));
             EXPECT_EQ(3u, r4[1]);
             EXPECT_EQ(4u, r4[3]);
             EXPECT_EQ(4u, length);
             EXPECT_EQ(3, block[0]);
             EXPECT_EQ(0xFE, block[1]);
             EXPECT_EQ(0, block[511]);
         }},
        {"Slot3 set, then get",
         [&] {
             preset(1, 5, 300);
             memcpy(block, pattern, sizeof block);
             EXPECT_EQ(S_OK, features->Slot3(r4, &length, block));
             preset(0, 5, 0);
             EXPECT_EQ(S_OK, features->Slot3(r4, &length, block));
             EXPECT_EQ(300u, length);
             EXPECT_EQ(300u, r4[3]);
             EXPECT_EQ(0, memcmp(pattern, block, sizeof block));
         }},
        {"Slot3 refuses a block over 512 bytes and an unknown feature",
         [&] {
             preset(1, 5, 513);
             EXPECT_EQ(E_INVALIDARG, features->Slot3(r4, &length, block));
             EXPECT_EQ(0u, r4[0]);  // a failed call's outputs are the driver's zeros
             EXPECT_EQ(0u, length);
             EXPECT_EQ(0, block[0]);
             preset(0, 8, 0);
             EXPECT_EQ(E_INVALIDARG, features->Slot3(r4, &length, block));
         }},
    });
    EXPECT_EQ(0u, features.reset());
}

TEST_F(E2eMixerMethodsTest, MixerAndLines) {
    ComRef<IDrvBMixer> mixer(DeviceObject<IDrvBMixer>(device_, IID_IDrvBMixer));
    ASSERT_NE(nullptr, mixer);
    IDrvBMixerLine* lines[4] = {};
    for (DWORD i = 0; i < 4; ++i) {
        lines[i] = Line(mixer, i);
        ASSERT_NE(nullptr, lines[i]);
    }
    IDrvBMixerLine* line = lines[1];
    auto lineInfo = [&](IDrvBMixerLine* l) {
        KxRecord29 info;
        for (DWORD& v : info.values) v = kSentinel;
        info.values[0] = 0;
        EXPECT_EQ(S_OK, l->Slot3(&info));
        return info;
    };
    KxRecord12 record;
    for (DWORD i = 0; i < 12; ++i) record.values[i] = 0xA000 + i;

    RunCases({
        {"mixer Slot3 reads the mixer",
         [&] {
             KxRecord13 info;
             for (DWORD& v : info.values) v = kSentinel;
             info.values[0] = 0;
             EXPECT_EQ(S_OK, mixer->Slot3(&info));
             EXPECT_EQ(0u, info.values[0]);
             EXPECT_EQ(4u, info.values[1]);
             EXPECT_EQ(0u, info.values[2]);
             EXPECT_EQ(kSerial0, info.values[3]);
             EXPECT_EQ(0xFFFFu, info.values[4]);  // master volume
             EXPECT_EQ(0u, info.values[12]);
         }},
        {"mixer Slot3 stores the master words",
         [&] {
             KxRecord13 set = {};
             set.values[0] = 1;
             for (DWORD i = 4; i < 13; ++i) set.values[i] = 0x300 + i;
             EXPECT_EQ(S_OK, mixer->Slot3(&set));
             KxRecord13 got;
             for (DWORD& v : got.values) v = kSentinel;
             got.values[0] = 0;
             EXPECT_EQ(S_OK, mixer->Slot3(&got));
             for (DWORD i = 4; i < 13; ++i) EXPECT_EQ(0x300 + i, got.values[i]);
         }},
        {"mixer Slot3 refuses an unknown op",
         [&] {
             KxRecord13 bad;
             for (DWORD& v : bad.values) v = kSentinel;
             bad.values[0] = 2;
             EXPECT_EQ(E_INVALIDARG, mixer->Slot3(&bad));
             for (DWORD v : bad.values) EXPECT_EQ(0u, v);
         }},
        {"mixer Slot5 routes line 2 into line 1; Slot6 yields it",
         [&] {
             EXPECT_EQ(S_OK, mixer->Slot5(line, lines[2]));
             EXPECT_EQ(3u, lineInfo(line).values[5]);  // source: index + 1
             IDrvBMixerLine* source = static_cast<IDrvBMixerLine*>(kSentinelPointer);
             EXPECT_EQ(S_OK, mixer->Slot6(line, &source));
             EXPECT_EQ(lines[2], source);
             EXPECT_REF(lines[2], 2);
             if (source == lines[2]) {
                 EXPECT_EQ(1u, source->Release());
             }
         }},
        {"mixer Slot5 with no source disconnects; Slot6 finds none",
         [&] {
             EXPECT_EQ(S_OK, mixer->Slot5(line, nullptr));
             EXPECT_EQ(0u, lineInfo(line).values[5]);
             IDrvBMixerLine* source = static_cast<IDrvBMixerLine*>(kSentinelPointer);
             EXPECT_EQ(kNotFound, mixer->Slot6(line, &source));
             EXPECT_EQ(nullptr, source);
         }},
        {"mixer Slot5 and Slot6 refuse what is not a line of theirs",
         [&] {
             EXPECT_EQ(E_INVALIDARG, mixer->Slot5(device_, lines[2]));
             IDrvBMixerLine* source = static_cast<IDrvBMixerLine*>(kSentinelPointer);
             EXPECT_EQ(E_INVALIDARG, mixer->Slot6(nullptr, &source));
             EXPECT_EQ(nullptr, source);
         }},
        {"mixer Slot7 routes at a gain and sets control 0",
         [&] {
             EXPECT_EQ(S_OK, mixer->Slot7(line, lines[3], 0x8000, record));
             KxRecord29 info = lineInfo(line);
             EXPECT_EQ(4u, info.values[5]);
             EXPECT_EQ(0x8000u, info.values[6]);
             KxRecord12 control;
             for (DWORD& v : control.values) v = kSentinel;
             EXPECT_EQ(S_OK, line->Slot4(0, &control));
             EXPECT_EQ(0, memcmp(&record, &control, sizeof record));
         }},
        {"line Slot3 stores the label",
         [&] {
             KxRecord29 set = {};
             set.values[0] = 1;
             for (DWORD i = 8; i < 29; ++i) set.values[i] = 0x4C00 + i;
             EXPECT_EQ(S_OK, line->Slot3(&set));
             EXPECT_EQ(1u, set.values[0]);
             EXPECT_EQ(1u, set.values[1]);  // index
             EXPECT_EQ(8u, set.values[4]);  // controls
             KxRecord29 got = lineInfo(line);
             for (DWORD i = 8; i < 29; ++i) EXPECT_EQ(0x4C00 + i, got.values[i]);
         }},
        {"line Slot5 sets a control, Slot4 reads it back",
         [&] {
             KxRecord12 control;
             for (DWORD& v : control.values) v = kSentinel;
             EXPECT_EQ(S_OK, line->Slot4(2, &control));
             EXPECT_EQ(0x8000u, control.values[0]);  // the default
             EXPECT_EQ(0u, control.values[11]);
             EXPECT_EQ(S_OK, line->Slot5(2, record));
             for (DWORD& v : control.values) v = kSentinel;
             EXPECT_EQ(S_OK, line->Slot4(2, &control));
             EXPECT_EQ(0, memcmp(&record, &control, sizeof record));
         }},
        {"line Slot4 and Slot5 refuse control 8",
         [&] {
             KxRecord12 control;
             for (DWORD& v : control.values) v = kSentinel;
             EXPECT_EQ(E_INVALIDARG, line->Slot4(8, &control));
             EXPECT_EQ(0u, control.values[0]);
             EXPECT_EQ(E_INVALIDARG, line->Slot5(8, record));
         }},
        {"line Slot6 stores and reads a control's details",
         [&] {
             KxRecord189 details;
             details.values[0] = 1;
             for (DWORD i = 1; i < 189; ++i) details.values[i] = 0xD0000 + i;
             EXPECT_EQ(S_OK, lines[2]->Slot6(1, &details));
             KxRecord189 got;
             for (DWORD& v : got.values) v = kSentinel;
             got.values[0] = 0;
             EXPECT_EQ(S_OK, lines[2]->Slot6(1, &got));
             EXPECT_EQ(0u, got.values[0]);
             for (DWORD i = 1; i < 189; ++i) EXPECT_EQ(0xD0000 + i, got.values[i]);
         }},
        {"line Slot9 resets the line",
         [&] {
             EXPECT_EQ(S_OK, line->Slot9());
             KxRecord12 control;
             for (DWORD& v : control.values) v = kSentinel;
             EXPECT_EQ(S_OK, line->Slot4(2, &control));
             EXPECT_EQ(0x8000u, control.values[0]);
             KxRecord29 info = lineInfo(line);
             EXPECT_EQ(0u, info.values[5]);        // no source
             EXPECT_EQ(0x10000u, info.values[6]);  // unity gain
         }},
    });
    for (IDrvBMixerLine* l : lines) EXPECT_EQ(0u, l->Release());
    EXPECT_EQ(0u, mixer.reset());
}

}  // namespace
}  // namespace kxe2e
