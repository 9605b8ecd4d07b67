#include "support/proxy_fixture.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "proxy/leak_sweep.h"
#include "proxy/object_count.h"
#include "proxy/proxy_table.h"
#include "support/deadline.h"

using namespace kx;

namespace {

// One entry per Release call, not per proxy: a fake released twice appears twice.
std::vector<std::string> releaseOrder;

// A table entry with scripted Release answers, leaving the table at 0 as a destructor would.
struct FakeProxy : IUnknown {
    FakeProxy(std::string name, DWORD id, const IID& iid, LONG count, ULONG keepAlive = 0)
        : name(std::move(name)), objectId(id), refCount(count), keepAliveAnswer(keepAlive) {
        // The table gets the address of refCount and so reads the live count; the member must stay
        // where it is while the entry exists.
        RegisterProxy(objectId, this, iid, &refCount);
    }
    ~FakeProxy() {
        // At 0 the final Release has already taken the entry out, so only a fake that still has
        // references unregisters here.
        if (refCount > 0) UnregisterProxy(objectId, this);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refCount; }
    ULONG STDMETHODCALLTYPE Release() override {
        releaseOrder.push_back(name);
        // Runs before the count drops, while this proxy is still registered and holds its
        // reference.
        if (duringRelease) duringRelease();
        // Only the last reference is kept: with a count above 1 the call lowers it as usual, at 1
        // it stays at 1 and the scripted answer is returned.
        if (keepAliveAnswer && refCount == 1) return keepAliveAnswer;
        if (--refCount == 0) {
            // Called while this entry is still in the table, so other entries can vanish around it
            // before it goes itself.
            if (onDestroy) onDestroy();  // as a proxy that holds others lets them go
            UnregisterProxy(objectId, this);
        }
        return refCount;
    }

    std::string name;
    DWORD objectId;
    LONG refCount;
    ULONG keepAliveAnswer;
    std::function<void()> duringRelease;
    std::function<void()> onDestroy;
};

class LeakSweepTest : public kxtest::ProxyTest {
  protected:
    void SetUp() override {
        kxtest::ProxyTest::SetUp();
        releaseOrder.clear();
        for (InterfaceStatsRow& row : InterfaceStats) row.count = 0;
    }
    static DWORD Row(const char* name) {
        for (const InterfaceStatsRow& row : InterfaceStats) {
            if (std::string(row.name) == name) return row.count;
        }
        ADD_FAILURE() << name;
        return 0;
    }
};

// A leaked proxy of each interface, needing as many releases as its row's number plus one:
// the sweep counts them in the row of their interface, or neither releases nor counts them.
TEST_F(LeakSweepTest, EachInterfaceIsCountedInItsOwnRow) {
    const struct {
        const IID* iid;
        int row;  // -1: no row
        const char* name;
    } cases[] = {
        {&IID_IDrvAdapterMgr, 0, "IDrvAdapterMgr"},
        {&IID_IDrvDevice, 1, "IDrvDevice"},
        {&IID_IDrvProfile, 2, "IDrvProfile"},
        {&IID_IDrvBMixer, 3, "IDrvBMixer"},
        {&IID_IDrvBMixerLine, 4, "IDrvBMixerLine"},
        {&IID_ICallbackManager, 5, "ICallbackManager"},
        {&IID_IDrvCorvel, 6, "IDrvCorvel"},
        {&IID_IDrvRemote, 7, "IDrvRemote"},
        {&IID_IDrvFeatureSet, 8, "IDrvFeatureSet"},
        {&IID_IUnknown, -1, nullptr},
        {&IID_IDrvChannelMgr, -1, nullptr},
        {&IID_IDrvChannel, -1, nullptr},
        {&IID_IDrvUnitMgr, -1, nullptr},
        {&IID_IDrvUnit, -1, nullptr},
    };
    std::vector<std::unique_ptr<FakeProxy>> proxies;
    DWORD id = 0;
    for (const auto& c : cases) {
        proxies.push_back(
            std::make_unique<FakeProxy>(c.name ? c.name : "unswept", ++id, *c.iid, c.row + 2));
    }
    ReleaseLeakedProxies();
    ASSERT_EQ(9u, kInterfaceStatsRows);
    for (size_t i = 0; i < proxies.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        if (c.row < 0) {
            EXPECT_EQ(1, proxies[i]->refCount);  // neither released nor counted
            continue;
        }
        EXPECT_STREQ(c.name, InterfaceStats[c.row].name);
        EXPECT_EQ(DWORD(c.row + 2), InterfaceStats[c.row].count);
        EXPECT_EQ(0, proxies[i]->refCount);
    }
}

TEST_F(LeakSweepTest, CallbackManagerIsReleasedLast) {
    FakeProxy manager("manager", 1, IID_ICallbackManager, 1);
    FakeProxy line("line", 2, IID_IDrvBMixerLine, 2);
    FakeProxy device("device", 3, IID_IDrvDevice, 1);
    ReleaseLeakedProxies();
    EXPECT_EQ((std::vector<std::string>{"line", "line", "device", "manager"}), releaseOrder);
    EXPECT_EQ(2u, Row("IDrvBMixerLine"));
    EXPECT_EQ(1u, Row("IDrvDevice"));
    EXPECT_EQ(1u, Row("ICallbackManager"));
    EXPECT_EQ(0u, ProxyCount());
}

TEST_F(LeakSweepTest, InterfacesWithoutARowAreLeftAlone) {
    FakeProxy unit("unit", 1, IID_IDrvUnit, 1);
    FakeProxy channel("channel", 2, IID_IDrvChannel, 1);
    ReleaseLeakedProxies();
    EXPECT_TRUE(releaseOrder.empty());
    EXPECT_EQ(2u, ProxyCount());
    for (const InterfaceStatsRow& row : InterfaceStats) EXPECT_EQ(0u, row.count);
}

TEST_F(LeakSweepTest, KeptAliveManagerGetsOneReleaseAndStays) {
    FakeProxy manager("manager", 1, IID_ICallbackManager, 1, kKeepAliveRelease);
    ReleaseLeakedProxies();
    EXPECT_EQ((std::vector<std::string>{"manager"}), releaseOrder);
    EXPECT_EQ(1u, Row("ICallbackManager"));
    EXPECT_EQ(1u, ProxyCount());
}

TEST_F(LeakSweepTest, RowKeepsTheCountOfTheLastProxyOfItsInterface) {
    FakeProxy first("first", 1, IID_IDrvDevice, 3);
    FakeProxy second("second", 2, IID_IDrvDevice, 1);
    ReleaseLeakedProxies();
    // The releases add up to 3 + 1 = 4, but the row is overwritten for each proxy and ends at 1,
    // not 4.
    EXPECT_EQ(1u, Row("IDrvDevice"));
    EXPECT_EQ(4u, releaseOrder.size());
}

// A Release may wait for another thread (the callback manager's stop waits for its worker)
// that needs the table meanwhile: the sweep does not hold the table while it releases.
TEST_F(LeakSweepTest, TableIsFreeForOtherThreadsWhileAProxyIsReleased) {
    FakeProxy line("line", 2, IID_IDrvBMixerLine, 1);
    FakeProxy device("device", 3, IID_IDrvDevice, 1);
    ProxyEntry* found = nullptr;
    line.duringRelease = [&] { std::thread([&] { found = FindProxyEntry(3); }).join(); };
    kxtest::WithinDeadline("the sweep", [] { ReleaseLeakedProxies(); });
    ASSERT_NE(nullptr, found);
    EXPECT_EQ((std::vector<std::string>{"line", "device"}), releaseOrder);
    EXPECT_EQ(0u, ProxyCount());
}

// The final release of one proxy destroys others, before and after it in the table: those are
// neither released again nor counted, and the walk goes on with what is left.
TEST_F(LeakSweepTest, ProxiesDestroyedByAnotherReleaseAreNotReleasedAgain) {
    FakeProxy manager("manager", 1, IID_ICallbackManager, 1);
    FakeProxy line("line", 2, IID_IDrvBMixerLine, 1);
    FakeProxy device("device", 3, IID_IDrvDevice, 1);
    FakeProxy remote("remote", 4, IID_IDrvRemote, 1);
    line.onDestroy = [&] {
        manager.Release();
        device.Release();
    };
    ReleaseLeakedProxies();
    EXPECT_EQ((std::vector<std::string>{"line", "manager", "device", "remote"}), releaseOrder);
    EXPECT_EQ(1u, Row("IDrvBMixerLine"));
    EXPECT_EQ(1u, Row("IDrvRemote"));
    EXPECT_EQ(0u, Row("IDrvDevice"));
    EXPECT_EQ(0u, Row("ICallbackManager"));
    EXPECT_EQ(0u, ProxyCount());
}

// Another lookup during a release leaves the table's cursor elsewhere, before or after the
// walk's place: the walk still goes on in table order.
TEST_F(LeakSweepTest, LookupDuringAReleaseDoesNotMoveTheWalk) {
    for (DWORD lookedUp : {1u, 4u}) {
        SCOPED_TRACE(lookedUp);
        releaseOrder.clear();
        FakeProxy unit("unit", 1, IID_IDrvUnit, 1);
        FakeProxy kept("kept", 2, IID_IDrvProfile, 1, kKeepAliveRelease);
        FakeProxy device("device", 3, IID_IDrvDevice, 1);
        FakeProxy remote("remote", 4, IID_IDrvRemote, 1);
        kept.duringRelease = [lookedUp] { FindProxyEntry(lookedUp); };
        ReleaseLeakedProxies();
        EXPECT_EQ((std::vector<std::string>{"kept", "device", "remote", "kept"}), releaseOrder);
        EXPECT_EQ(1u, Row("IDrvDevice"));
        EXPECT_EQ(1u, Row("IDrvRemote"));
        EXPECT_EQ(2u, ProxyCount());
    }
}

// Another thread's final Release is under way (the line's count is at 0) and its destruction
// still holds a reference to the callback manager: the sweep takes neither, and sweeps both once
// that destruction has ended.
TEST_F(LeakSweepTest, ProxiesOfADestructionUnderWayAreLeftToIt) {
    FakeProxy manager("manager", 1, IID_ICallbackManager, 1);
    FakeProxy dying("dying", 2, IID_IDrvBMixerLine, 0);
    FakeProxy device("device", 3, IID_IDrvDevice, 1);
    DestructionBegun(2);
    kxtest::WithinDeadline("the sweep", [] { ReleaseLeakedProxies(); });
    EXPECT_EQ((std::vector<std::string>{"device"}), releaseOrder);
    EXPECT_EQ(0, dying.refCount);
    EXPECT_EQ(1, manager.refCount);
    EXPECT_FALSE(AwaitDestructions(5));

    UnregisterProxy(2, &dying);  // the destruction ends
    DestructionEnded(2);
    EXPECT_TRUE(AwaitDestructions(0));
    ReleaseLeakedProxies();
    EXPECT_EQ((std::vector<std::string>{"device", "manager"}), releaseOrder);
    EXPECT_EQ(0u, ProxyCount());
}

}  // namespace
