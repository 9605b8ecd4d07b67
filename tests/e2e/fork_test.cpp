// A client that forks while the callback manager's worker runs: the child has no worker.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>

#include <kestrix/com_ref.h>

#include "e2e_fixture.h"
#include "recording_sink.h"
#include "support/deadline.h"

namespace {
// The child ends with the memory of threads it does not have (the parent's worker) and of a
// worker its exit does not wait for: that is by design, not a leak to report.
bool inForkChild = false;
}  // namespace

// LeakSanitizer asks this at exit, where it runs.
extern "C" int __lsan_is_turned_off() {
    return inForkChild;
}

namespace kxe2e {
namespace {

// A sink that, in its event, waits for a lock the client's main thread holds, as a sink that
// sends its event to a UI thread does.
class BlockedSink final : public kestrix::EventSinkBase {
  public:
    explicit BlockedSink(std::mutex& held) : held_(held) {}
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD, DWORD, DWORD) override {
        inEvent_ = true;
        std::lock_guard<std::mutex> hold(held_);
        return S_OK;
    }
    bool inEvent() const { return inEvent_; }

  private:
    std::mutex& held_;
    std::atomic<bool> inEvent_{false};
};

// Runs child in a fork child, whose exit status is what it returns; the child must end.
int InChild(const std::function<int()>& child) {
    const pid_t pid = fork();
    if (pid == 0) {
        inForkChild = true;
        exit(child());
    }
    EXPECT_NE(-1, pid);
    int status = -1;
    kxtest::WithinDeadline("the child's exit", [&] { waitpid(pid, &status, 0); });
    EXPECT_TRUE(WIFEXITED(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class E2eForkTest : public E2eTest {
  protected:
    // The worker waits in its fetch: no thread is inside the in-process driver, whose locks
    // the child would otherwise inherit held.
    void AwaitParkedWorker() {
        kxtest::WithinDeadline("the worker's fetch", [this] {
            while (driver().Counters().heldFetches != 1) std::this_thread::yield();
        });
    }
};

// The child's RegisterSink starts a worker of its own, and its exit waits for no worker, the
// parent's (which it does not have) or its own.
TEST_F(E2eForkTest, ChildRegistersOnItsOwnWorkerAndExits) {
    const auto [device, mixer, line] = ReachLine(0, 0);
    ASSERT_NE(nullptr, line);
    RecordingSink sink;
    DWORD cookie = kSentinel;
    ASSERT_EQ(S_OK, line->RegisterSink(&sink, 0, 0, &cookie));

    AwaitParkedWorker();
    EXPECT_EQ(0, InChild([line] {
                  RecordingSink childSink;
                  DWORD childCookie = kSentinel;
                  const HRESULT hr = line->RegisterSink(&childSink, 0, 0, &childCookie);
                  return hr == S_OK && childCookie != kSentinel ? 0 : 3;
              }));

    EXPECT_EQ(S_OK, line->UnregisterSink(cookie));
    EXPECT_EQ(0u, line->Release());
    EXPECT_EQ(0u, mixer->Release());
    EXPECT_EQ(0u, device->Release());
}

// A client of its own in a child forked from the test's one thread: the driver, the module, a line,
// and a sink that waits, in its event, for a lock the main thread holds. The main thread then
// exits, holding it.
int ExitWhileTheSinkWaits() {
    auto driver = kxdriver::Driver::Start(kxdriver::kDriverPath);
    auto* module = LoadedModule::Load().release();  // unloaded by the exit
    if (!driver || !module) return 2;
    void* out = nullptr;
    if (module->GetClassObject(CLSID_Kestrix, IID_IClassFactory, &out) != S_OK) return 2;
    auto* factory = static_cast<IClassFactory*>(out);
    IDrvAdapterMgr* root = nullptr;
    factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, reinterpret_cast<void**>(&root));
    IDrvDevice* device = nullptr;
    if (!root || root->Slot3(0, &device) != S_OK) return 2;
    void* mixer = nullptr;
    if (device->Slot3(IID_IDrvBMixer, &mixer) != S_OK) return 2;
    IDrvBMixerLine* line = nullptr;
    if (static_cast<IDrvBMixer*>(mixer)->Slot4(0, &line) != S_OK) return 2;
    auto* held = new std::mutex;  // left locked and never destroyed
    auto* sink = new BlockedSink(*held);
    DWORD cookie = kSentinel;
    if (line->RegisterSink(sink, 0, 0, &cookie) != S_OK) return 3;
    held->lock();
    KxRecord12 control = {};
    if (line->Slot5(3, control) != S_OK) return 4;
    const auto deadline = std::chrono::steady_clock::now() + RecordingSink::kDeadline;
    while (!sink->inEvent()) {
        if (std::chrono::steady_clock::now() > deadline) return 5;
        std::this_thread::yield();
    }
    driver.release();  // its host would wait for the worker's call; the exit takes it
    return 0;
}

TEST(E2eExitTest, ExitWhileASinkCallbackWaitsForTheExitingThreadEnds) {
    EXPECT_EQ(0, InChild(&ExitWhileTheSinkWaits));
}

}  // namespace
}  // namespace kxe2e
