/*
 * Builds the sweep's table from captureless lambdas, which convert to the plain function pointers
 * of LifePath. A row starts from a stage, may prepare more, then runs one step that yields an
 * HRESULT. Its verify goes on with the same session, for instance to reach a later stage or hear a
 * change; the three unload rows have none.
 */
#include "life_paths.h"

namespace kxsweep {
namespace {

bool Hears(ClientSession& s) {
    // Reach comes first: a change can be heard only once a sink is registered, and a failed Reach
    // skips the second check.
    return s.Reach(Stage::Registered) && s.ChangeIsHeard();
}

}  // namespace

const std::vector<LifePath>& LifePaths() {
    // Built on the first call and kept, so the returned reference stays valid from one run to the
    // next.
    static const std::vector<LifePath> kPaths = {
        {"LoadModule", Stage::Nothing, nullptr,
         [](ClientSession& s) { return s.Reach(Stage::Loaded) ? S_OK : E_FAIL; }, &Hears, 0},
        {"ClassObject", Stage::Loaded, nullptr, [](ClientSession& s) { return s.TakeFactory(); },
         [](ClientSession& s) { return s.Reach(Stage::Root); }, 0},
        {"RootObject", Stage::Factory, nullptr, [](ClientSession& s) { return s.TakeRoot(); },
         [](ClientSession& s) { return s.Reach(Stage::Device); }, 0},
        {"DeviceFromRoot", Stage::Root, nullptr, [](ClientSession& s) { return s.TakeDevice(); },
         [](ClientSession& s) { return s.Reach(Stage::Mixer); }, 0},
        {"MixerFromDevice", Stage::Device, nullptr,
         [](ClientSession& s) { return s.TakeMixer(false); },
         [](ClientSession& s) { return s.Reach(Stage::Line); }, 0},
        {"LineFromMixer", Stage::Mixer, nullptr, [](ClientSession& s) { return s.TakeLine(); },
         &Hears, 0},
        {"QueryInterfaceForMixer", Stage::Device, nullptr,
         [](ClientSession& s) { return s.TakeMixer(true); },
         [](ClientSession& s) { return s.Reach(Stage::Line); }, 0},
        {"QueryInterfaceForIUnknown", Stage::Device, nullptr,
         [](ClientSession& s) { return s.TakeDeviceUnknown(); },
         [](ClientSession& s) {
             // Asked for the device again, the driver answers with the live device's id.
             void* again = kxe2e::kSentinelPointer;
             const HRESULT hr = s.deviceUnknown()->QueryInterface(IID_IDrvDevice, &again);
             EXPECT_EQ(S_OK, hr);
             EXPECT_EQ(static_cast<void*>(s.device()), again);
             // Gives back the reference the second QueryInterface added, so the check leaves the
             // device's count as it found it.
             if (SUCCEEDED(hr) && again) static_cast<IUnknown*>(again)->Release();
             // The EXPECT lines only record a mismatch and go on, so the same conditions are
             // tested again for the result.
             return hr == S_OK && again == static_cast<void*>(s.device());
         },
         0},
        {"ReleaseDevice", Stage::Device, nullptr,
         [](ClientSession& s) { return s.ReleaseDevice(); },
         [](ClientSession& s) { return s.Reach(Stage::Device); }, 0},
        {"RegisterSinkStartsWorker", Stage::Line, nullptr,
         [](ClientSession& s) { return s.RegisterNextSink(); },
         [](ClientSession& s) { return s.ChangeIsHeard(); }, 0},
        {"RegisterSinkGrowsTable", Stage::Registered,
         // Cookies 1 to 3 fill the first table; the fourth grows it.
         [](ClientSession& s) {
             // Stage::Registered already holds cookie 1, so these two take 2 and 3 and the step's
             // registration is the fourth.
             return s.RegisterNextSink() == S_OK && s.RegisterNextSink() == S_OK;
         },
         [](ClientSession& s) { return s.RegisterNextSink(); },
         [](ClientSession& s) { return s.ChangeIsHeard(); }, 0},
        {"UnregisterSink", Stage::Registered, nullptr,
         [](ClientSession& s) { return s.UnregisterLastSink(); },
         [](ClientSession& s) {
             EXPECT_EQ(0u, s.driver().Counters().registrations);
             return s.driver().Counters().registrations == 0;
         },
         0},
        {"ReleaseLastSinkProxyStopsWorker", Stage::Registered, nullptr,
         [](ClientSession& s) { return s.ReleaseLine(); },
         [](ClientSession& s) {
             // The registration stays with the manager; a new one starts delivery again.
             EXPECT_TRUE(s.WorkerEnded()) << "the worker runs on without a sink proxy";
             // The step released the line, so it is reached again before a new sink is registered.
             return s.Reach(Stage::Line) && s.RegisterNextSink() == S_OK && s.ChangeIsHeard();
         },
         0},
        {"UnloadWithLeakedProxiesAndSink", Stage::Registered,
         [](ClientSession& s) {
             // Here a change is heard before the unload and the line gets two extra references;
             // the next row does neither. Both leave their one registration in place, hence the 1
             // in keptRegistrations.
             s.ReleaseFactory();
             s.AddLineReferences(2);
             return s.ChangeIsHeard();
         },
         [](ClientSession& s) { return s.UnloadLeaking(); }, nullptr, 1},
        {"UnloadWithLeakedProxiesAndUnheardSink", Stage::Registered,
         [](ClientSession& s) {
             s.ReleaseFactory();
             return true;
         },
         [](ClientSession& s) { return s.UnloadLeaking(); }, nullptr, 1},
        {"UnloadIdle", Stage::Loaded, nullptr, [](ClientSession& s) { return s.UnloadLeaking(); },
         nullptr, 0},
    };
    return kPaths;
}

}  // namespace kxsweep
