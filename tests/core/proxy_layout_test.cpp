// The object shapes the server's objects keep: a proxy is {vtable, refCount, objectId, iid,
// hDevice} and a class factory {vtable, refCount, hDevice}, every field 32-bit but the IID.
#include <gtest/gtest.h>

#include "interfaces/device_proxy.h"
#include "server/class_factory.h"

namespace {

template <class Object, class Field>
size_t OffsetOf(const Object& object, const Field& field) {
    return size_t(reinterpret_cast<const volatile BYTE*>(&field) -
                  reinterpret_cast<const volatile BYTE*>(&object));
}

TEST(ProxyLayoutTest, AProxyIsItsVtableCountIdIidAndDevice) {
    kx::CDrvDeviceProxy proxy(IID_IDrvDevice, 0x42);
    EXPECT_EQ(4u, OffsetOf(proxy, proxy.refCount));
    EXPECT_EQ(8u, OffsetOf(proxy, proxy.objectId));
    EXPECT_EQ(12u, OffsetOf(proxy, proxy.iid));
    EXPECT_EQ(28u, OffsetOf(proxy, proxy.hDevice));
    EXPECT_EQ(32u, sizeof proxy);
}

TEST(ProxyLayoutTest, AClassFactoryIsItsVtableCountAndDevice) {
    IClassFactory* factory = nullptr;
    auto* object = new kx::CProxyClassFactory;
    EXPECT_EQ(4u, OffsetOf(*object, object->refCount));
    EXPECT_EQ(8u, OffsetOf(*object, object->hDevice));
    EXPECT_EQ(12u, sizeof *object);
    factory = object;
    EXPECT_EQ(0u, factory->Release());
}

}  // namespace
