#include "support/proxy_fixture.h"

#include <memory>
#include <random>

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
    // Reset put the cursor on a while a was the only entry; the two later appends must not move
    // it.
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
    // c is the last node and has no successor, so the cursor ends up null and a further
    // RemoveCurrent returns null instead of taking a.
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
    table.Clear();  // the indexes stay with an empty table for its next entry
}

// Orders rise along the list; a walk that seeks them in turn goes on from the cursor, and one
// whose cursor something else moved (past the end, or behind) still finds the first after.
TEST_F(TableTest, SeekAfterFindsTheFirstEntryAppendedLater) {
    a.order = 10, b.order = 20, c.order = 30;
    for (ProxyEntry* e : {&a, &b, &c}) table.Append(e);
    EXPECT_EQ(&a, table.SeekAfter(0));
    EXPECT_EQ(&b, table.SeekAfter(10));
    EXPECT_EQ(&c, table.SeekAfter(25));
    EXPECT_EQ(nullptr, table.SeekAfter(30));
    EXPECT_TRUE(table.AtEnd());
    EXPECT_EQ(&b, table.SeekAfter(15));  // from past the end
    table.Reset();
    table.Next();
    table.Next();
    EXPECT_EQ(&b, table.SeekAfter(10));  // from a cursor beyond it
    table.Clear();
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

class RegistrationTest : public kxtest::ProxyTest {};

TEST_F(RegistrationTest, LookupsInBothDirections) {
    int first, second;
    LONG count = 1;
    IUnknown* p1 = reinterpret_cast<IUnknown*>(&first);
    IUnknown* p2 = reinterpret_cast<IUnknown*>(&second);
    RegisterProxy(0x10, p1, IID_IDrvDevice, &count);
    RegisterProxy(0x10, p2, IID_IDrvUnit, &count);
    EXPECT_EQ(p1, FindProxyEntry(0x10)->proxy);
    // IID_IDrvDevice has type code 2 and IID_IDrvUnit 13, so the 2 shows that the earlier of the
    // two entries was found.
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

// The lookups against the walk from the head they replace: on a table where ids and proxy
// pointers repeat, after every append and removal each lookup must give the entry a walk
// would find and leave the cursor where the walk stops.
class LookupTest : public ::testing::Test {
  protected:
    ProxyTable table;
    std::vector<std::unique_ptr<ProxyEntry>> entries;
    // Many ids on a small table: keys often leave it, and their hash slots with them.
    static constexpr DWORD kIds = 150;
    // The fixed seed draws the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 random{20261224};
    int proxies[7] = {};

    IUnknown* Proxy(unsigned i) { return reinterpret_cast<IUnknown*>(&proxies[i % 7]); }

    template <class Match>
    std::pair<ProxyEntry*, ProxyTable::Node*> Walk(Match match) {
        for (table.Reset(); !table.AtEnd(); table.Next()) {
            if (match(*table.Current())) return {table.Current(), table.cursor()};
        }
        return {nullptr, nullptr};
    }

    void ExpectLookupsAgreeWithTheWalk() {
        for (DWORD id = 0; id < kIds; ++id) {
            auto odd = [](const ProxyEntry& e) { return e.typeCode % 2 == 1; };
            auto walked = Walk([&](const ProxyEntry& e) { return e.objectId == id && odd(e); });
            ASSERT_EQ(walked.first, table.SeekObjectId(id, odd)) << "id " << id;
            ASSERT_EQ(walked.second, table.cursor());
        }
        // p = 7 stands for a null proxy, which no entry here holds, so both searches must miss.
        for (unsigned p = 0; p < 8; ++p) {
            const void* proxy = p < 7 ? Proxy(p) : nullptr;
            auto id3 = [](const ProxyEntry& e) { return e.objectId == 3; };
            for (bool onlyId3 : {false, true}) {
                auto accept = [&](const ProxyEntry& e) { return !onlyId3 || id3(e); };
                auto walked =
                    Walk([&](const ProxyEntry& e) { return e.proxy == proxy && accept(e); });
                ASSERT_EQ(walked.first, table.SeekProxy(proxy, accept)) << "proxy " << p;
                ASSERT_EQ(walked.second, table.cursor());
            }
        }
    }
};

TEST_F(LookupTest, FirstMatchFromTheHeadThroughGrowthAndRemovals) {
    for (int step = 0; step < 3000; ++step) {
        const bool append = table.count() < 48 || random() % 2 == 0;
        if (append) {
            entries.push_back(std::make_unique<ProxyEntry>(
                ProxyEntry{DWORD(random() % kIds), Proxy(random()), DWORD(random() % 4), nullptr}));
            table.Append(entries.back().get());
        } else {
            table.Reset();
            for (DWORD skip = random() % table.count(); skip; --skip) table.Next();
            ProxyTable::Node* successor = table.cursor()->next;
            table.RemoveCurrent();
            ASSERT_EQ(successor, table.cursor());
        }
        if (step % 10 == 0) ExpectLookupsAgreeWithTheWalk();
    }
    ExpectLookupsAgreeWithTheWalk();
    while (table.count()) {
        table.Reset();
        table.RemoveCurrent();
    }
    EXPECT_EQ(nullptr, table.SeekObjectId(3, [](const ProxyEntry&) { return true; }));
    table.Clear();
}

TEST_F(RegistrationTest, UnregisterLeavesTheCursorOnTheFollowingNode) {
    int proxies[3];
    LONG count = 1;
    for (int& p : proxies)
        RegisterProxy(0x20, reinterpret_cast<IUnknown*>(&p), IID_IDrvDevice, &count);
    EXPECT_TRUE(UnregisterProxy(0x20, &proxies[1]));
    ProxyTable& table = ShardOf(0x20).table;
    ASSERT_NE(nullptr, table.Current());
    EXPECT_EQ(static_cast<void*>(&proxies[2]), table.Current()->proxy);
    EXPECT_EQ(static_cast<void*>(&proxies[0]), FindProxyEntry(0x20)->proxy);
    EXPECT_TRUE(UnregisterProxy(0x20, &proxies[2]));
    EXPECT_TRUE(table.AtEnd());
    EXPECT_TRUE(UnregisterProxy(0x20, &proxies[0]));
}

}  // namespace
