// Unloading while the callback manager's worker runs.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <kestrix/com_ref.h>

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
class QueryingSink final : public kestrix::EventSinkBase {
  public:
    QueryingSink(const kxdriver::Driver& driver, IUnknown* queried)
        : driver_(driver), queried_(queried) {}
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

// A sink whose first callback takes a while, as one that updates a window does: the worker is
// inside it while another thread's final Release of the sink's proxy stops the manager.
class LingeringSink final : public kestrix::EventSinkBase {
  public:
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD, DWORD, DWORD) override {
        if (events_++ != 0) return S_OK;
        {
            std::lock_guard<std::mutex> hold(lock_);
            inEvent_ = true;
        }
        changed_.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return S_OK;
    }
    bool AwaitEvent() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, RecordingSink::kDeadline, [this] { return inEvent_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool inEvent_ = false;
    std::atomic<int> events_{0};
};

class E2eUnloadDuringReleaseTest : public E2eUnloadTest {
  protected:
    // The line's final Release runs on another thread, stopping the manager while the worker
    // is inside the sink's callback; returns once the line's driver reference is gone, so that
    // thread is in the line's destruction.
    void ReleaseLineElsewhereDuringACallback() {
        ASSERT_EQ(S_OK, line_->RegisterSink(&sink_, 0, 0, &cookie_));
        KxRecord12 control = {};
        ASSERT_EQ(S_OK, line_->Slot5(3, control));
        ASSERT_TRUE(sink_.AwaitEvent());
        root_ = nullptr;  // leaked, with the device and the mixer
        IDrvBMixerLine* line = line_;
        releaser_ = std::thread([line] { line->Release(); });
        kxtest::WithinDeadline("the line's remote Release", [this] {
            while (DriverRefsOf(driver(), "IDrvBMixerLine", 5) != 0) std::this_thread::yield();
        });
    }

    LingeringSink sink_;
    DWORD cookie_ = kSentinel;
    std::thread releaser_;
};

TEST_F(E2eUnloadDuringReleaseTest, DlcloseDuringAnotherThreadsFinalReleaseOfASinkProxy) {
    ASSERT_NO_FATAL_FAILURE(ReleaseLineElsewhereDuringACallback());
    kxtest::WithinDeadline("dlclose", [this] { UnloadModule(); });
    releaser_.join();
    EXPECT_EQ(before_, DriverRefs(driver()));
    EXPECT_EQ(0u, driver().Counters().heldFetches) << "the worker outlived the module";
    ended_ = true;
}

TEST_F(E2eUnloadDuringReleaseTest, ExitDuringAnotherThreadsFinalReleaseOfASinkProxy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
#if defined(__SANITIZE_ADDRESS__)
            // What the releasing thread still holds as the process ends is no leak, since the
            // exit waits for nobody: this check, before it, is the one this process makes.
            __lsan_do_leak_check();
#endif
            ReleaseLineElsewhereDuringACallback();
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    root_ = nullptr;  // here, where nothing ran, the unload sweeps the fixture's proxies
    UnloadModule();
    EXPECT_EQ(before_, DriverRefs(driver()));
    ended_ = true;
}

}  // namespace
}  // namespace kxe2e
