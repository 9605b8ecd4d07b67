// Profile, remote and Corvel: every slot against the driver's meaning (sinks in sink_test.cpp).
#include <string.h>
#include <kestrix/com_ref.h>

#include <vector>

#include "e2e_fixture.h"

namespace kxe2e {
using kestrix::ComRef;

namespace {

// Folds each word into a running sum as sum * 31 + word, with DWORD arithmetic wrapping modulo
// 2^32. Word order counts: {1, 2} gives 1 * 31 + 2 = 33, while {2, 1} gives 63. The Slot4 case
// compares this with the sum the profile answers, so both sides must compute it the same way.
DWORD Checksum(const DWORD* words, DWORD n) {
    DWORD sum = 0;
    for (DWORD i = 0; i < n; ++i) sum = sum * 31 + words[i];
    return sum;
}

class E2eProfileRemoteCorvelTest : public E2eDeviceTest<1> {};

TEST_F(E2eProfileRemoteCorvelTest, Profile) {
    ComRef<IDrvProfile> profile(DeviceObject<IDrvProfile>(device_, IID_IDrvProfile));
    ASSERT_NE(nullptr, profile);
    DWORD r16[16];
    for (DWORD i = 0; i < 16; ++i) r16[i] = 0x1600 + i;

    RunCases({
        {"Slot3 stores and reads the header",
         [&] {
             DWORD header[25];
             for (DWORD& v : header) v = kSentinel;
             header[0] = 0;
             EXPECT_EQ(S_OK, profile->Slot3(header));
             EXPECT_EQ(0u, header[24]);
             header[0] = 1;
             for (DWORD i = 1; i < 25; ++i) header[i] = 0x4800 + i;
             EXPECT_EQ(S_OK, profile->Slot3(header));
             for (DWORD i = 1; i < 25; ++i) header[i] = kSentinel;
             header[0] = 0;
             EXPECT_EQ(S_OK, profile->Slot3(header));
             for (DWORD i = 1; i < 25; ++i) EXPECT_EQ(0x4800 + i, header[i]);
         }},
        {"Slot4 stores an entry and answers its checksum",
         [&] {
             DWORD r4[4] = {1, kSentinel, kSentinel, kSentinel};
             DWORD entry[16];
             memcpy(entry, r16, sizeof entry);
             DWORD sum = kSentinel;
             EXPECT_EQ(S_OK, profile->Slot4(3, r4, entry, &sum));
             EXPECT_EQ(Checksum(r16, 16), sum);
             EXPECT_EQ(1u, r4[0]);
             EXPECT_EQ(3u, r4[1]);
             EXPECT_EQ(16u, r4[2]);
             EXPECT_EQ(sum, r4[3]);
             DWORD read4[4] = {0, kSentinel, kSentinel, kSentinel};
             for (DWORD& v : entry) v = kSentinel;
             EXPECT_EQ(S_OK, profile->Slot4(3, read4, entry, &sum));
             EXPECT_EQ(0, memcmp(r16, entry, sizeof entry));
         }},
        {"Slot4 refuses entry 16",
         [&] {
             DWORD r4[4] = {0, kSentinel, kSentinel, kSentinel};
             DWORD entry[16];
             for (DWORD& v : entry) v = kSentinel;
             DWORD sum = kSentinel;
             EXPECT_EQ(E_INVALIDARG, profile->Slot4(16, r4, entry, &sum));
             EXPECT_EQ(0u, sum);
             EXPECT_EQ(0u, entry[0]);
         }},
        {"Slot5 names the device itself; unknown kinds are not found",
         [&] {
             DWORD r4[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
             IUnknown* named = static_cast<IUnknown*>(kSentinelPointer);
             ASSERT_EQ(S_OK, profile->Slot5(2, 0, r4, &named));
             EXPECT_EQ(0x4B580002u, r4[3]);
             void* device = kSentinelPointer;
             EXPECT_EQ(S_OK, named->QueryInterface(IID_IDrvDevice, &device));
             EXPECT_EQ(static_cast<void*>(device_), device);
             EXPECT_EQ(1u, device_->Release());
             EXPECT_EQ(0u, named->Release());

             named = static_cast<IUnknown*>(kSentinelPointer);
             EXPECT_EQ(kNotFound, profile->Slot5(6, 0, r4, &named));
             EXPECT_EQ(nullptr, named);
         }},
        {"Slot6 writes part of a bank and reads the whole bank",
         [&] {
             DWORD bank[256];
             for (DWORD& v : bank) v = kSentinel;
             bank[0] = 0x61;
             bank[1] = 0x62;
             bank[2] = 0x63;
             DWORD used = kSentinel;
             EXPECT_EQ(S_OK, profile->Slot6(2, 1, 10, 3, &used, bank));
             EXPECT_EQ(13u, used);
             EXPECT_EQ(0u, bank[0]);
             EXPECT_EQ(0x61u, bank[10]);
             EXPECT_EQ(0x63u, bank[12]);
             EXPECT_EQ(0u, bank[255]);
         }},
        {"Slot6 refuses bank 4",
         [&] {
             DWORD bank[256] = {};
             DWORD used = kSentinel;
             EXPECT_EQ(E_INVALIDARG, profile->Slot6(4, 0, 0, 0, &used, bank));
             EXPECT_EQ(0u, used);
         }},
    });
    EXPECT_EQ(0u, profile.reset());
}

TEST_F(E2eProfileRemoteCorvelTest, Remote) {
    ComRef<IDrvRemote> remote(DeviceObject<IDrvRemote>(device_, IID_IDrvRemote));
    ASSERT_NE(nullptr, remote);
    RunCases({
        {"Slot3 reads the initial state word",
         [&] {
             DWORD word = kSentinel;
             EXPECT_EQ(S_OK, remote->Slot3(&word));
             EXPECT_EQ(0u, word);
         }},
        {"Slot4 writes the state; Slot3 and a Slot4 read see it",
         [&] {
             BYTE write[7] = {1, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
             EXPECT_EQ(S_OK, remote->Slot4(sizeof write, write));
             EXPECT_EQ(1, write[0]);
             EXPECT_EQ(0xA6, write[6]);
             DWORD word = kSentinel;
             EXPECT_EQ(S_OK, remote->Slot3(&word));
             EXPECT_EQ(0xA4A3A2A1u, word);
             BYTE read[4] = {0, kSentinelByte, kSentinelByte, kSentinelByte};
             EXPECT_EQ(S_OK, remote->Slot4(sizeof read, read));
             EXPECT_EQ(0, read[0]);
             EXPECT_EQ(0xA1, read[1]);
             EXPECT_EQ(0xA3, read[3]);
         }},
        {"Slot4 with no bytes does nothing",
         [&] {
             BYTE none[1] = {kSentinelByte};
             EXPECT_EQ(S_OK, remote->Slot4(0, none));
             EXPECT_EQ(kSentinelByte, none[0]);
         }},
        {"Slot4 refuses more than the state and an unknown op",
         [&] {
             std::vector<BYTE> big(66, 0);
             big[0] = 1;
             EXPECT_EQ(E_INVALIDARG, remote->Slot4(DWORD(big.size()), big.data()));
             BYTE op2[2] = {2, 0};
             EXPECT_EQ(E_INVALIDARG, remote->Slot4(sizeof op2, op2));
             DWORD word = kSentinel;
             EXPECT_EQ(S_OK, remote->Slot3(&word));
             EXPECT_EQ(0xA4A3A2A1u, word);  // unchanged
         }},
    });
    EXPECT_EQ(0u, remote.reset());
}

TEST_F(E2eProfileRemoteCorvelTest, Corvel) {
    ComRef<IDrvCorvel> corvel(DeviceObject<IDrvCorvel>(device_, IID_IDrvCorvel));
    ASSERT_NE(nullptr, corvel);
    const BYTE input[5] = {9, 8, 7, 6, 5};
    RunCases({
        {"Slot3 writes the block and answers its start",
         [&] {
             BYTE both[8];
             memset(both, kSentinelByte, sizeof both);
             EXPECT_EQ(S_OK, corvel->Slot3(1, sizeof input, input, sizeof both, both));
             const BYTE expected[8] = {9, 8, 7, 6, 5, 0, 0, 0};
             EXPECT_EQ(0, memcmp(expected, both, sizeof both));
         }},
        {"Slot3 reads without input",
         [&] {
             BYTE both[3];
             memset(both, kSentinelByte, sizeof both);
             EXPECT_EQ(S_OK, corvel->Slot3(0, 0, input, sizeof both, both));
             EXPECT_EQ(9, both[0]);
             EXPECT_EQ(7, both[2]);
         }},
        {"Slot3 refuses an unknown command and a block over 4096 bytes",
         [&] {
             BYTE both[2];
             memset(both, kSentinelByte, sizeof both);
             EXPECT_EQ(E_INVALIDARG, corvel->Slot3(2, sizeof input, input, sizeof both, both));
             EXPECT_EQ(0, both[0]);
             std::vector<BYTE> big(4097, 1);
             EXPECT_EQ(E_INVALIDARG,
                       corvel->Slot3(1, DWORD(big.size()), big.data(), sizeof both, both));
             EXPECT_EQ(S_OK, corvel->Slot3(0, 0, input, sizeof both, both));
             EXPECT_EQ(9, both[0]);  // the block is unchanged
         }},
    });
    EXPECT_EQ(0u, corvel.reset());
}

}  // namespace
}  // namespace kxe2e
