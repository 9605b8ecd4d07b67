// Unloading while the callback manager's worker runs.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "e2e_fixture.h"
#include "recording_sink.h"
#include "support/deadline.h"

namespace kxe2e {
namespace {

// A client holding the first device, its mixer and the mixer's first line, all of which it
// leaks at the unload.
class E2eUnloadTest : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        device_ = Device(0);
        ASSERT_NE(nullptr, device_);
        IDrvBMixer* mixer = DeviceObject<IDrvBMixer>(device_, IID_IDrvBMixer);
        ASSERT_NE(nullptr, mixer);
        line_ = Line(mixer, 0);
        ASSERT_NE(nullptr, line_);
    }

    IDrvDevice* device_ = nullptr;
    IDrvBMixerLine* line_ = nullptr;
};

// The worker still sits in its first fetch: nothing it did yet made it need anything at its
// end that dlclose holds.
TEST_F(E2eUnloadTest, UnloadWithASinkRegisteredBeforeAnyEventReturns) {
    RecordingSink sink;
    DWORD cookie = kSentinel;
    ASSERT_EQ(S_OK, line_->RegisterSink(&sink, 0, 0, &cookie));
    root_ = nullptr;  // leaked, with the device, the mixer and the line

    kxtest::WithinDeadline("dlclose", [this] { UnloadModule(); });
    EXPECT_EQ(before_, DriverRefs(driver()));
    EXPECT_EQ(0u, driver().Counters().heldFetches) << "the worker outlived the module";
    EXPECT_EQ(0u, sink.Count());
    ended_ = true;
}

// A sink that, once the unload has begun releasing the client's leaked root, asks a leaked
// proxy for its interface from the worker, as a callback that looks at the object it was told
// about does.
class QueryingSink final : public IDrvEventSink {
  public:
    QueryingSink(const kxdriver::Driver& driver, IUnknown* queried)
        : driver_(driver), queried_(queried) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD, DWORD, DWORD) override {
        if (events_++ != 0) return S_OK;
        {
            std::lock_guard<std::mutex> hold(lock_);
            inEvent_ = true;
        }
        changed_.notify_all();
        while (DriverRefsOf(driver_, "IDrvAdapterMgr", 1) != 0) std::this_thread::yield();
        void* again = nullptr;
        queryResult_ = queried_->QueryInterface(IID_IDrvRemote, &again);
        if (again) static_cast<IUnknown*>(again)->Release();
        return S_OK;
    }

    bool AwaitEvent() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, RecordingSink::kDeadline, [this] { return inEvent_; });
    }
    HRESULT queriedResult() const { return queryResult_; }
    int events() const { return events_; }

  private:
    const kxdriver::Driver& driver_;
    IUnknown* const queried_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool inEvent_ = false;
    std::atomic<int> events_{0};
    std::atomic<HRESULT> queryResult_{E_UNEXPECTED};
};

// The unload releases the leaked line, the first of two sink proxies: that stops the manager,
// which waits for the worker while its callback needs the proxy table.
TEST_F(E2eUnloadTest, UnloadWhileASinkCallbackQueriesALeakedProxyReturns) {
    IDrvRemote* remote = DeviceObject<IDrvRemote>(device_, IID_IDrvRemote);
    ASSERT_NE(nullptr, remote);
    QueryingSink sink(driver(), remote);
    DWORD cookie = kSentinel;
    ASSERT_EQ(S_OK, line_->RegisterSink(&sink, 0, 0, &cookie));
    KxRecord12 control = {};
    ASSERT_EQ(S_OK, line_->Slot5(3, control));
    ASSERT_TRUE(sink.AwaitEvent());
    root_ = nullptr;  // leaked, with the device, the mixer, the line and the remote

    kxtest::WithinDeadline("dlclose", [this] { UnloadModule(); });
    EXPECT_EQ(S_OK, sink.queriedResult());
    EXPECT_EQ(1, sink.events());
    EXPECT_EQ(before_, DriverRefs(driver()));
    EXPECT_EQ(0u, driver().Counters().heldFetches) << "the worker outlived the module";
    ended_ = true;
}

}  // namespace
}  // namespace kxe2e
