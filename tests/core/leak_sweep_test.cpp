#include "core_fixture.h"

#include <string>
#include <vector>

#include "proxy/leak_sweep.h"
#include "proxy/proxy_table.h"

using namespace kx;

namespace {

std::vector<std::string> releaseOrder;

// A table entry with scripted Release answers, leaving the table at 0 as a destructor would.
struct FakeProxy : IUnknown {
    FakeProxy(std::string name, DWORD id, const IID& iid, LONG count, ULONG keepAlive = 0)
        : name(std::move(name)), objectId(id), refCount(count), keepAliveAnswer(keepAlive) {
        RegisterProxy(objectId, this, iid, &refCount);
    }
    ~FakeProxy() {
        if (refCount > 0) UnregisterProxy(objectId, this);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refCount; }
    ULONG STDMETHODCALLTYPE Release() override {
        releaseOrder.push_back(name);
        if (keepAliveAnswer && refCount == 1) return keepAliveAnswer;
        if (--refCount == 0) UnregisterProxy(objectId, this);
        return refCount;
    }

    std::string name;
    DWORD objectId;
    LONG refCount;
    ULONG keepAliveAnswer;
};

class LeakSweepTest : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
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

TEST_F(LeakSweepTest, StatsTableHasItsNineRowsInOrder) {
    const char* names[] = {"IDrvAdapterMgr", "IDrvDevice",     "IDrvProfile",
                           "IDrvBMixer",     "IDrvBMixerLine", "ICallbackManager",
                           "IDrvCorvel",     "IDrvRemote",     "IDrvFeatureSet"};
    for (DWORD i = 0; i < kInterfaceStatsRows; ++i) EXPECT_STREQ(names[i], InterfaceStats[i].name);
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
    EXPECT_EQ(0u, TheProxyTable().count());
}

TEST_F(LeakSweepTest, InterfacesWithoutARowAreLeftAlone) {
    FakeProxy unit("unit", 1, IID_IDrvUnit, 1);
    FakeProxy channel("channel", 2, IID_IDrvChannel, 1);
    ReleaseLeakedProxies();
    EXPECT_TRUE(releaseOrder.empty());
    EXPECT_EQ(2u, TheProxyTable().count());
    for (const InterfaceStatsRow& row : InterfaceStats) EXPECT_EQ(0u, row.count);
}

TEST_F(LeakSweepTest, KeptAliveManagerGetsOneReleaseAndStays) {
    FakeProxy manager("manager", 1, IID_ICallbackManager, 1, kKeepAliveRelease);
    ReleaseLeakedProxies();
    EXPECT_EQ((std::vector<std::string>{"manager"}), releaseOrder);
    EXPECT_EQ(1u, Row("ICallbackManager"));
    EXPECT_EQ(1u, TheProxyTable().count());
}

TEST_F(LeakSweepTest, RowKeepsTheCountOfTheLastProxyOfItsInterface) {
    FakeProxy first("first", 1, IID_IDrvDevice, 3);
    FakeProxy second("second", 2, IID_IDrvDevice, 1);
    ReleaseLeakedProxies();
    EXPECT_EQ(1u, Row("IDrvDevice"));
    EXPECT_EQ(4u, releaseOrder.size());
}

}  // namespace
