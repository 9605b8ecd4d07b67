// A client that leaks proxies, and a sink registration, and lets the module go.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <set>
#include <memory>
#include <string>

#include "e2e_fixture.h"
#include "recording_sink.h"

namespace kxe2e {
namespace {

// Units, channels and their managers have no row in the unload statistics, so the unload sweep
// passes over their proxies: those stay alive after the module has gone, and each keeps the
// one driver reference it was handed out with until the driver itself stops.
const std::set<std::string> kUnsweptKinds = {"IDrvUnitMgr", "IDrvUnit", "IDrvChannelMgr",
                                             "IDrvChannel"};

// What the unswept proxies allocate (themselves and their device handles) outlives the test by
// design; a leak checker is told so instead of reporting it as the test's leak.
class IntendedLeaks {
  public:
#if defined(__SANITIZE_ADDRESS__)
    IntendedLeaks() {
        __lsan_disable();
    }
    ~IntendedLeaks() {
        __lsan_enable();
    }
#endif
};

class E2eLeakSweepTest : public E2eTest {};

TEST_F(E2eLeakSweepTest, UnloadReleasesSweptProxiesAndLeavesTheOthersReferenced) {
    const auto [device, mixer, line] = ReachLine(0, 0);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(0u, mixer->Release());
    std::unique_ptr<IntendedLeaks> unswept(new IntendedLeaks);
    IDrvUnitMgr* units = DeviceObject<IDrvUnitMgr>(device, IID_IDrvUnitMgr);
    ASSERT_NE(nullptr, units);
    DWORD attach = 1;
    IDrvUnit* unit = static_cast<IDrvUnit*>(kSentinelPointer);
    ASSERT_EQ(S_OK, units->Slot5(2, &attach, &unit));
    IDrvChannelMgr* channels = DeviceObject<IDrvChannelMgr>(device, IID_IDrvChannelMgr);
    ASSERT_NE(nullptr, channels);
    KxChannelRecord record = {};
    IDrvChannel* channel = static_cast<IDrvChannel*>(kSentinelPointer);
    ASSERT_EQ(S_OK, channels->Slot3(&record, &channel));
    unswept.reset();

    // Several references on one proxy: the sweep releases until the proxy is gone.
    line->AddRef();
    line->AddRef();
    EXPECT_EQ(3u, DriverRefsOf(driver(), "IDrvBMixerLine", 5));

    // A registration left in place keeps the manager's worker fetching until the unload.
    RecordingSink sink;
    DWORD cookie = kSentinel;
    ASSERT_EQ(S_OK, line->RegisterSink(&sink, 0, 0, &cookie));
    KxRecord12 control = {};
    ASSERT_EQ(S_OK, line->Slot5(0, control));
    ASSERT_TRUE(sink.WaitFor(1));

    RefCounts expected = before_;
    for (const kxdriver::ObjectInfo& o : driver().Objects()) {
        if (kUnsweptKinds.count(o.kind)) expected[o.id] = o.refCount;
    }
    EXPECT_EQ(4u, expected.size() - before_.size());

    EXPECT_EQ(S_FALSE, module_->CanUnloadNow());
    root_ = nullptr;  // leaked with the rest
    UnloadModule();
    EXPECT_EQ(expected, DriverRefs(driver()));
    for (const kxdriver::ObjectInfo& o : driver().Objects()) {
        if (kUnsweptKinds.count(o.kind)) {
            EXPECT_EQ(1u, o.refCount) << o.kind;
        }
    }
    EXPECT_EQ(0u, driver().Counters().heldFetches) << "the worker outlived the module";
    EXPECT_EQ(1u, sink.Count());
    ended_ = true;
}

}  // namespace
}  // namespace kxe2e
