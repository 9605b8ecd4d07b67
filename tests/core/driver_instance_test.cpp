// Ids of a driver that went away and came back name other objects: the factory hands a live
// proxy out again only for ids of the driver instance it came from.
#include <gtest/gtest.h>
#include <kestrix/kestrix.h>
#include <kestrix/com_ref.h>

#include "proxy/proxy_factory.h"
#include "proxy/proxy_table.h"
#include "support/misbehaving_device.h"
#include "support/scripted_device.h"
#include "transport/connection.h"
#include "transport/driver_device.h"

using namespace kx;

using kestrix::ComRef;

namespace {

constexpr char kForwardedPath[] = "\\\\.\\KXFORWARDED";

class DriverInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0u, ProxyCount()); }
    void TearDown() override { EXPECT_EQ(0u, ProxyCount()); }

    IUnknown* Yield(const DeviceHandle& through, DWORD objectId, REFIID iid = IID_IDrvDevice) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, CreateProxyForObject(through.get(), objectId, iid, &out));
        return static_cast<IUnknown*>(out);
    }

    kxtest::ScriptedDevice driver{kForwardedPath};
    kxtest::MisbehavingDevice device{kxtest::kNtPath, kForwardedPath};
};

TEST_F(DriverInstanceTest, AnIdOfANewInstanceGetsANewProxyAndTheOldKeepsItsOwn) {
    DeviceHandle before;
    ASSERT_TRUE(before.Open());
    IUnknown* old = Yield(before, 0x10);
    device.GoAway();
    device.ComeBack();
    DeviceHandle after;
    ASSERT_TRUE(after.Open());
    EXPECT_NE(ConnectionOf(before.get()), ConnectionOf(after.get()));

    IUnknown* fresh = Yield(after, 0x10);
    EXPECT_NE(old, fresh);
    EXPECT_EQ(2u, ProxyCount());
    EXPECT_EQ(fresh, Yield(after, 0x10)) << "within one instance the live proxy serves";
    EXPECT_EQ(old, Yield(before, 0x10));

    EXPECT_EQ(1u, fresh->Release());
    EXPECT_EQ(0u, fresh->Release());
    EXPECT_EQ(1u, old->Release());
    const size_t sent = driver.ExchangeCount();
    EXPECT_EQ(0u, old->Release());
    EXPECT_EQ(sent, driver.ExchangeCount()) << "the old proxy's Release reached the new driver";
}

// An interface-pointer argument names its object to the driver the call goes to: a proxy of
// the instance before travels as 0, since its id names another object there, if any.
TEST_F(DriverInstanceTest, AProxyOfAnotherInstanceTravelsAsNoObject) {
    DeviceHandle before;
    ASSERT_TRUE(before.Open());
    ComRef<IUnknown> oldUnit(Yield(before, 0x21, IID_IDrvUnit));
    device.GoAway();
    device.ComeBack();
    DeviceHandle after;
    ASSERT_TRUE(after.Open());
    ComRef<IDrvUnitMgr> manager(static_cast<IDrvUnitMgr*>(Yield(after, 0x30, IID_IDrvUnitMgr)));
    ComRef<IUnknown> unit(Yield(after, 0x22, IID_IDrvUnit));

    struct Case {
        const char* name;
        IUnknown* argument;
        DWORD sent;
    };
    const Case cases[] = {{"a proxy of this instance", unit, 0x22},
                          {"a proxy of the instance before", oldUnit, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.ClearLog();
        manager->Slot12(c.argument);
        ASSERT_EQ(1u, driver.ExchangeCount());
        EXPECT_EQ(c.sent, kxtest::ReadU32(driver.Exchanges()[0].request, 12));
    }
    EXPECT_EQ(0u, unit.reset());
    EXPECT_EQ(0u, manager.reset());
    EXPECT_EQ(0u, oldUnit.reset());
}

}  // namespace
