// Unloading while the callback manager's worker runs.
#include "e2e_fixture.h"
#include "recording_sink.h"
#include "support/deadline.h"

namespace kxe2e {
namespace {

// The worker still sits in its first fetch: nothing it did yet made it need anything at its
// end that dlclose holds.
TEST_F(E2eTest, UnloadWithASinkRegisteredBeforeAnyEventReturns) {
    IDrvDevice* device = Device(0);
    ASSERT_NE(nullptr, device);
    IDrvBMixer* mixer = DeviceObject<IDrvBMixer>(device, IID_IDrvBMixer);
    ASSERT_NE(nullptr, mixer);
    IDrvBMixerLine* line = Line(mixer, 0);
    ASSERT_NE(nullptr, line);
    RecordingSink sink;
    DWORD cookie = kSentinel;
    ASSERT_EQ(S_OK, line->RegisterSink(&sink, 0, 0, &cookie));
    root_ = nullptr;  // leaked, with the device, the mixer and the line

    kxtest::WithinDeadline("dlclose", [this] { UnloadModule(); });
    EXPECT_EQ(before_, DriverRefs(driver()));
    EXPECT_EQ(0u, driver().Counters().heldFetches) << "the worker outlived the module";
    EXPECT_EQ(0u, sink.Count());
    ended_ = true;
}

}  // namespace
}  // namespace kxe2e
