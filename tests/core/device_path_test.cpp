/*
 * Checks which driver device gets opened and closed, with scripted devices standing at the NT
 * path, the legacy path, both or neither. Their open and close counts show the choice: the NT
 * device first, the legacy one when the NT device is absent or refuses.
 */
#include <gtest/gtest.h>

#include "support/scripted_device.h"
#include "transport/driver_device.h"

using namespace kx;
using namespace kxtest;

TEST(OpenDriverDevice, FailsWithInvalidHandleWhenNoDeviceIsAttached) {
    // A value that is neither null nor invalid, so the check below proves that a failed open
    // overwrites it.
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    EXPECT_FALSE(OpenDriverDevice(&handle));
    EXPECT_EQ(INVALID_HANDLE_VALUE, handle);
}

TEST(OpenDriverDevice, PrefersTheNtDeviceAndNeverTriesTheLegacyOne) {
    ScriptedDevice nt(kNtPath);
    ScriptedDevice legacy(kLegacyPath);
    HANDLE handle = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(OpenDriverDevice(&handle));
    EXPECT_EQ(1u, nt.Opens());
    EXPECT_EQ(0u, legacy.Opens());
    EXPECT_TRUE(CloseDriverDevice(handle));
    EXPECT_EQ(1u, nt.Closes());
}

TEST(OpenDriverDevice, FallsBackToTheLegacyDevice) {
    ScriptedDevice legacy(kLegacyPath);
    HANDLE handle = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(OpenDriverDevice(&handle));
    EXPECT_EQ(1u, legacy.Opens());
    EXPECT_TRUE(CloseDriverDevice(handle));
}

TEST(OpenDriverDevice, FallsBackWhenTheNtDeviceRefusesTheOpen) {
    ScriptedDevice nt(kNtPath);
    ScriptedDevice legacy(kLegacyPath);
    // The device stays attached but turns opens away, unlike the test above where it is absent.
    nt.RefuseOpens(true);
    HANDLE handle = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(OpenDriverDevice(&handle));
    EXPECT_EQ(1u, legacy.Opens());
    CloseDriverDevice(handle);
}

TEST(CloseDriverDevice, ClosesNothingForTheTwoInvalidValues) {
    ScriptedDevice nt(kNtPath);
    EXPECT_FALSE(CloseDriverDevice(nullptr));
    EXPECT_FALSE(CloseDriverDevice(INVALID_HANDLE_VALUE));
    EXPECT_EQ(0u, nt.Closes());
}
