#include "core_fixture.h"

#include "proxy/proxy_table.h"

using namespace kx;

namespace {

struct TableTest : ::testing::Test {
    ProxyTable table;
    ProxyEntry a{1, nullptr, 0, nullptr}, b{2, nullptr, 0, nullptr}, c{3, nullptr, 0, nullptr};

    std::vector<DWORD> Ids() {
        std::vector<DWORD> ids;
        for (table.Reset(); !table.AtEnd(); table.Next()) ids.push_back(table.Current()->objectId);
        return ids;
    }
};

TEST_F(TableTest, AppendKeepsBuildOrderAndLeavesTheCursor) {
    table.Append(&a);
    table.Reset();
    table.Append(&b);
    table.Append(&c);
    EXPECT_EQ(&a, table.Current());
    EXPECT_EQ(3u, table.count());
    EXPECT_EQ((std::vector<DWORD>{1, 2, 3}), Ids());
    table.Clear();
}

TEST_F(TableTest, RemoveCurrentMovesTheCursorToTheSuccessor) {
    for (ProxyEntry* e : {&a, &b, &c}) table.Append(e);
    table.Reset();
    table.Next();
    EXPECT_EQ(&b, table.RemoveCurrent());
    EXPECT_EQ(&c, table.Current());
    EXPECT_EQ(&c, table.RemoveCurrent());
    EXPECT_TRUE(table.AtEnd());
    EXPECT_EQ(nullptr, table.RemoveCurrent());
    EXPECT_EQ((std::vector<DWORD>{1}), Ids());
    EXPECT_EQ(table.head(), table.tail());
    table.Clear();
}

TEST_F(TableTest, RemovingTheOnlyEntryLeavesAllFieldsZero) {
    table.Append(&a);
    table.Reset();
    EXPECT_EQ(&a, table.RemoveCurrent());
    EXPECT_EQ(nullptr, table.head());
    EXPECT_EQ(nullptr, table.tail());
    EXPECT_EQ(nullptr, table.cursor());
    EXPECT_EQ(0u, table.count());
}

TEST_F(TableTest, ClearRunsOnce) {
    table.Append(&a);
    table.Clear();
    EXPECT_EQ(0u, table.count());
    table.Append(&b);
    table.Clear();  // a second teardown does nothing
    EXPECT_EQ(1u, table.count());
    table.Reset();
    table.RemoveCurrent();
}

class RegistrationTest : public CoreTest {};

TEST_F(RegistrationTest, LookupsInBothDirections) {
    int first, second;
    LONG count = 1;
    IUnknown* p1 = reinterpret_cast<IUnknown*>(&first);
    IUnknown* p2 = reinterpret_cast<IUnknown*>(&second);
    RegisterProxy(0x10, p1, IID_IDrvDevice, &count);
    RegisterProxy(0x10, p2, IID_IDrvUnit, &count);
    EXPECT_EQ(p1, FindProxyEntry(0x10)->proxy);
    EXPECT_EQ(2u, FindProxyEntry(0x10)->typeCode);
    EXPECT_EQ(nullptr, FindProxyEntry(0x11));
    EXPECT_EQ(0x10u, ObjectIdFromProxy(p2));
    EXPECT_EQ(0u, ObjectIdFromProxy(nullptr));
    EXPECT_EQ(0u, ObjectIdFromProxy(&count));
    EXPECT_FALSE(UnregisterProxy(0x10, &count));  // right id, another proxy
    EXPECT_FALSE(UnregisterProxy(0x11, p1));
    EXPECT_TRUE(UnregisterProxy(0x10, p1));
    EXPECT_EQ(p2, FindProxyEntry(0x10)->proxy);
    EXPECT_TRUE(UnregisterProxy(0x10, p2));
}

}  // namespace
