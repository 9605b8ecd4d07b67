#pragma once

#include <gtest/gtest.h>
#include <kestrix/kestrix.h>

#include "proxy/proxy_table.h"
#include "support/scripted_device.h"

// A scripted device at the NT path and a proxy table that is empty before and after.
class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0u, kx::TheProxyTable().count()); }
    void TearDown() override { EXPECT_EQ(0u, kx::TheProxyTable().count()); }

    kxtest::ScriptedDevice device;
};
