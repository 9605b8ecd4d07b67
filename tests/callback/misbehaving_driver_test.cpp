// A driver whose fetches misbehave: answered at once with nothing, held past the stop message,
// failed once or for good. The worker never spins, Stop never waits for ever, and delivery
// never ends in silence.
#include "manager_fixture.h"
#include "support/deadline.h"
#include "support/misbehaving_fetches.h"

#include <thread>

namespace kxtest {
namespace {

using Fetch = MisbehavingFetches::Fetch;

class MisbehavingDriverTest : public ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        AnswerRegistrations();
    }
    void TearDown() override {
        End();
        ManagerTest::TearDown();
    }

    // A manager with one registration, whose worker's fetches behave as asked.
    void Begin(Fetch fetch) {
        fetches_ = std::make_unique<MisbehavingFetches>(device_, fetch, kManagerId);
        manager_ = NewManager();
        ASSERT_EQ(S_OK, Register());
    }
    HRESULT Register() {
        DWORD cookie = 0;
        return manager_->Register(0x51, 0xA1, 0, 0, &cookie, &IID_IDrvRemote, nullptr, 16);
    }
    void End() {
        if (manager_) WithinDeadline("the final Release", [this] { manager_->Release(); });
        manager_ = nullptr;
        fetches_.reset();
    }
    // The worker leaves by itself; its handle stays until the manager next looks.
    void AwaitWorkerEnd() {
        const HANDLE thread = ProxyOf(manager_)->workerHandle();
        ASSERT_NE(nullptr, thread);
        WithinDeadline("the worker's end", [&] { WaitForSingleObject(thread, INFINITE); });
    }

    std::unique_ptr<MisbehavingFetches> fetches_;
    ICallbackManager* manager_ = nullptr;
};

TEST_F(MisbehavingDriverTest, AnswersThatCarryNothingDoNotHoldUpStop) {
    for (Fetch fetch : {Fetch::EmptyAtOnce, Fetch::RefusedAtOnce}) {
        SCOPED_TRACE(int(fetch));
        Begin(fetch);
        fetches_->AwaitFetches(12);  // well into the pauses
        HRESULT hr = E_UNEXPECTED;
        WithinDeadline("Stop", [&] { hr = manager_->Stop(); });
        EXPECT_EQ(S_OK, hr);
        EXPECT_FALSE(ProxyOf(manager_)->started());
        EXPECT_EQ(nullptr, ProxyOf(manager_)->workerHandle());
        EXPECT_EQ(1u, device_.OpenHandles());  // the worker's own is closed
        End();
    }
}

TEST_F(MisbehavingDriverTest, StopCancelsAHeldFetchThatTheStopMessageDoesNotEnd) {
    Begin(Fetch::CancelledOnly);
    fetches_->AwaitFetches(1);
    HRESULT hr = E_UNEXPECTED;
    WithinDeadline("Stop", [&] { hr = manager_->Stop(); });
    EXPECT_EQ(S_OK, hr);
    EXPECT_GE(fetches_->Cancelled(), 1u);
    EXPECT_EQ(nullptr, ProxyOf(manager_)->workerHandle());
    EXPECT_EQ(kx::StartedManagerCount, 0);
    EXPECT_EQ(1u, device_.OpenHandles());
}

// The worker keeps the object's memory until it leaves, so the Release below may come first.
TEST_F(MisbehavingDriverTest, StopThatNothingEndsReportsItAndLeavesTheWorkerToEnd) {
    Begin(Fetch::HeldPastStop);
    fetches_->AwaitFetches(1);
    HRESULT hr = S_OK;
    WithinDeadline("Stop", [&] { hr = manager_->Stop(); });
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_TIMEOUT), hr);
    EXPECT_FALSE(ProxyOf(manager_)->started());
    EXPECT_EQ(kx::StartedManagerCount, 0);
    EXPECT_TRUE(fetches_->Holding());
    EXPECT_NE(nullptr, ProxyOf(manager_)->workerHandle());  // left to end by itself

    fetches_->Release();
    AwaitWorkerEnd();
    EXPECT_EQ(1u, device_.OpenHandles());
    EXPECT_EQ(1u, fetches_->Fetches());  // it did not fetch again
}

TEST_F(MisbehavingDriverTest, DestructionWithAFetchNothingEndsReturns) {
    Begin(Fetch::HeldPastStop);
    fetches_->AwaitFetches(1);
    WithinDeadline("the final Release", [this] { EXPECT_EQ(0u, manager_->Release()); });
    manager_ = nullptr;
    EXPECT_EQ(kx::CallbackManagerInstance, nullptr);
    // The worker's handle, and the manager's, whose memory the worker holds until it leaves.
    EXPECT_EQ(2u, device_.OpenHandles());
    fetches_->Release();
    WithinDeadline("the worker's end", [this] {
        while (device_.OpenHandles() != 0) std::this_thread::yield();
    });
}

// A failed fetch while the manager runs: retried when it may pass, the manager stopped when
// the driver is gone or keeps failing.
TEST_F(MisbehavingDriverTest, FailedFetchesAreRetriedOrStopTheManager) {
    const std::vector<BYTE> failureHr = Bytes().U32(DWORD(E_FAIL)).U32(0).U32(0);
    const struct {
        const char* what;
        std::vector<Answer> answers;
        bool stops;
    } cases[] = {
        {"aborted", {Answer::Fail(ERROR_OPERATION_ABORTED)}, false},
        {"general failure, twice",
         {Answer::Fail(ERROR_GEN_FAILURE), Answer::Fail(ERROR_GEN_FAILURE)},
         false},
        {"failure hr", {Answer::Reply(failureHr)}, false},
        {"device removed", {Answer::Fail(ERROR_DEVICE_REMOVED)}, true},
        {"handle gone", {Answer::Fail(ERROR_INVALID_HANDLE)}, true},
        {"six failures in a row", std::vector<Answer>(6, Answer::Fail(ERROR_GEN_FAILURE)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fetches_ = std::make_unique<MisbehavingFetches>(device_, Fetch::HeldUntilStop, kManagerId);
        for (const Answer& a : c.answers) fetches_->FailNext(a);
        manager_ = NewManager();
        ASSERT_EQ(S_OK, Register());
        if (c.stops) {
            AwaitWorkerEnd();
            EXPECT_FALSE(ProxyOf(manager_)->started());
            EXPECT_EQ(kx::StartedManagerCount, 0);
            EXPECT_EQ(fetches_->Fetches(), c.answers.size());
            // The next registration starts a worker again, on a driver that is there.
            EXPECT_EQ(S_OK, Register());
        } else {
            fetches_->AwaitFetches(c.answers.size() + 1);
            WithinDeadline("the held fetch", [this] {
                while (!fetches_->Holding()) std::this_thread::yield();
            });
        }
        EXPECT_TRUE(ProxyOf(manager_)->started());
        EXPECT_EQ(kx::StartedManagerCount, 1);
        End();
    }
}

// The driver goes away: while it is away a registration fails; once it is back, the next
// Start reaches it on a new device handle.
TEST_F(MisbehavingDriverTest, DriverThatWentAwayIsReachedAgainOnANewHandle) {
    Begin(Fetch::HeldUntilStop);
    fetches_->FailNext(Answer::Fail(ERROR_DEVICE_REMOVED));
    fetches_->Release();  // the held fetch fails as well; the next one meets the removal
    AwaitWorkerEnd();
    fetches_ = std::make_unique<MisbehavingFetches>(device_, Fetch::HeldUntilStop, kManagerId);

    device_.RefuseOpens(true);
    EXPECT_EQ(E_FAIL, Register());
    EXPECT_FALSE(ProxyOf(manager_)->started());
    device_.RefuseOpens(false);

    ForgetExchanges();
    const size_t opens = device_.Opens();
    device_.Push(Answer::Fail(ERROR_DEVICE_REMOVED));  // the old handle's start message
    EXPECT_EQ(S_OK, Register());
    EXPECT_TRUE(ProxyOf(manager_)->started());
    EXPECT_EQ(device_.Opens(), opens + 2);  // the worker's and the manager's new one
    std::vector<Exchange> starts = WireOf(KxManagerStart);
    ASSERT_EQ(2u, starts.size());
    EXPECT_NE(starts[0].handle, starts[1].handle);
    EXPECT_EQ(WireOf(0).back().handle, starts[1].handle);  // the register message too
}

}  // namespace
}  // namespace kxtest
