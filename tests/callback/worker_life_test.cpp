// The worker's life when Start, Stop, Unregister and the final Release meet on several threads,
// the worker's own included.
#include "support/allocation_hook.h"
#include "support/deadline.h"
#include "support/thread_refusal.h"
#include "worker_fixture.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

namespace kxtest {
namespace {

std::vector<BYTE> EventFor(DWORD cookie) {
    return FetchReply(1, EventBlock().Record(cookie, {1, 2, 3, 4, 5, 6, 7, 8}).Trailer());
}

class WorkerLifeTest : public WorkerTest {
  protected:
    void SetUp() override {
        WorkerTest::SetUp();
        worker_ = ProxyOf(manager_)->workerThreadId();
    }
    void TearDown() override {
        if (manager_) WithinDeadline("the final Release", [this] { manager_->Release(); });
        manager_ = nullptr;
        WorkerTest::TearDown();
    }

    DWORD worker_ = 0;
    // The tests' own locks live with the fixture, not on the stack: a race checker that met a
    // lock at a stack address would take a later object there for the same lock.
    std::mutex lock_;
    std::condition_variable changed_;
};

TEST_F(WorkerLifeTest, StopWhoseStopMessageFailsCancelsTheHeldFetch) {
    device_.On(kWire, KxManagerStop,
               [](const Exchange&) { return Answer::Fail(ERROR_GEN_FAILURE); });
    HRESULT hr = S_OK;
    WithinDeadline("Stop", [&] { hr = manager_->Stop(); });
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), hr);
    EXPECT_GE(feed_.Cancelled(), 1u);
    EXPECT_EQ(nullptr, ProxyOf(manager_)->workerHandle());
    EXPECT_EQ(kx::StartedManagerCount, 0);
    EXPECT_EQ(1u, device_.OpenHandles());  // the worker's own is closed
}

TEST_F(WorkerLifeTest, StartDuringAnotherThreadsStopWaitsAndLeavesOneWorker) {
    std::unique_lock<std::mutex> closed(lock_);
    std::atomic<bool> stopArrived{false};
    device_.On(kWire, KxManagerStop, [&](const Exchange&) {
        stopArrived = true;
        std::lock_guard<std::mutex> through(lock_);  // the driver answers once the test opens
        return feed_.StopFetches();
    });
    std::thread stopping([this] { manager_->Stop(); });
    while (!stopArrived) std::this_thread::yield();
    std::atomic<bool> starting{false};
    std::thread restarting([&] {
        starting = true;
        manager_->Start();
    });
    while (!starting) std::this_thread::yield();
    closed.unlock();
    WithinDeadline("Stop and Start", [&] {
        stopping.join();
        restarting.join();
    });
    device_.On(kWire, KxManagerStop, [this](const Exchange&) { return feed_.StopFetches(); });

    EXPECT_TRUE(ProxyOf(manager_)->started());
    EXPECT_EQ(kx::StartedManagerCount, 1);
    feed_.AwaitFetches(2);  // the new worker's first fetch
    std::vector<Exchange> wire = WireExchanges();
    std::vector<DWORD> order;
    for (const Exchange& e : wire) order.push_back(e.Method());
    const std::vector<DWORD> tail(order.end() - 3, order.end());
    EXPECT_EQ(tail, (std::vector<DWORD>{KxManagerStop, KxManagerStart, KxManagerFetch}));
    EXPECT_NE(wire.back().thread, worker_);
    EXPECT_EQ(wire.back().thread, ProxyOf(manager_)->workerThreadId());
}

TEST_F(WorkerLifeTest, CallbackThatStopsAndStartsItsManagerKeepsItsOneWorker) {
    HANDLE thread = ProxyOf(manager_)->workerHandle();
    recorder_->action = [this](DWORD reason, CallbackEntry*, void*) {
        if (reason != KX_CALLBACK_EVENT) return;
        EXPECT_EQ(S_OK, manager_->Stop());
        EXPECT_EQ(S_OK, manager_->Start());
    };
    feed_.Deliver(Answer::Reply(EventFor(1)));
    EXPECT_TRUE(ProxyOf(manager_)->started());
    EXPECT_EQ(kx::StartedManagerCount, 1);
    EXPECT_EQ(ProxyOf(manager_)->workerThreadId(), worker_);
    EXPECT_EQ(ProxyOf(manager_)->workerHandle(), thread);
    std::vector<Exchange> fetches = WireOf(KxManagerFetch);
    ASSERT_EQ(2u, fetches.size());  // one fetch at a time, from the one worker
    EXPECT_EQ(fetches[1].thread, worker_);
    EXPECT_EQ(1u, WireOf(KxManagerStop).size());
    EXPECT_EQ(2u, WireOf(KxManagerStart).size());

    recorder_->action = nullptr;
    feed_.Deliver(Answer::Reply(EventFor(2)));  // the worker still delivers
    EXPECT_EQ(2u, recorder_->CallsOf(KX_CALLBACK_EVENT).size());
}

TEST_F(WorkerLifeTest, ManagerReleasedOnItsOwnWorkerEndsThere) {
    ICallbackManager* released = manager_;
    manager_ = nullptr;  // the callback holds the last reference
    HANDLE thread = ProxyOf(released)->workerHandle();
    recorder_->action = [released](DWORD reason, CallbackEntry*, void*) {
        if (reason == KX_CALLBACK_EVENT) {
            EXPECT_EQ(0u, released->Release());
        }
    };
    feed_.Hand(Answer::Reply(
        FetchReply(2, EventBlock().Record(1, {1, 2, 3, 4}).Record(2, {5, 6, 7, 8}).Trailer())));
    WithinDeadline("the worker's end", [this] {
        while (device_.OpenHandles() != 0) std::this_thread::yield();
    });
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(thread, 0));  // the worker closed its handle
    // Nothing more was delivered, and the worker did not fetch again after the stop.
    EXPECT_EQ(1u, recorder_->CallsOf(KX_CALLBACK_EVENT).size());
    EXPECT_EQ(1u, WireOf(KxManagerFetch).size());
    EXPECT_EQ(1u, WireOf(KxManagerStop).size());
}

TEST_F(WorkerLifeTest, UnregisterWaitsOnlyForACallbackOfItsOwnCookie) {
    std::mutex& lock = lock_;
    std::condition_variable& changed = changed_;
    bool inCallback = false, unregistered = false;
    recorder_->action = [&](DWORD reason, CallbackEntry*, void*) {
        if (reason != KX_CALLBACK_EVENT) return;
        std::unique_lock<std::mutex> hold(lock);
        inCallback = true;
        changed.notify_all();
        // A sink that hands its event to the thread now unregistering another cookie.
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return unregistered; }));
    };
    feed_.Hand(Answer::Reply(EventFor(1)));
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return inCallback; });
    }
    EXPECT_EQ(S_OK, manager_->Unregister(2));  // returns while cookie 1's callback runs
    {
        std::lock_guard<std::mutex> hold(lock);
        unregistered = true;
    }
    changed.notify_all();
    feed_.AwaitFetches(2);
}

// A part of the worker's start that cannot be made, and what the failed Register sent.
struct StartFault {
    const char* name;
    HRESULT (*refused)(const std::function<HRESULT()>& call);  // runs call with that part refused
    HRESULT failure;
    std::vector<DWORD> wire;  // the methods sent, in order
};

const StartFault kStartFaults[] = {
    {"event buffer",
     [](const std::function<HRESULT()>& call) {
         AllocationHook noEventBuffer(AllocationHook::FailSize(kEventBuffer));
         return call();
     },
     E_OUTOFMEMORY,
     {}},
    // The driver had counted the manager as started: the stop message takes that back.
    {"thread",
     [](const std::function<HRESULT()>& call) {
         ThreadRefusal noThread;
         return call();
     },
     HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY),
     {KxManagerStart, KxManagerStop}},
};

TEST_F(ManagerTest, RegisterThatCannotStartTheWorkerFailsAndRegistersNothing) {
    AnswerRegistrations();
    ICallbackManager* manager = NewManager();
    for (const StartFault& fault : kStartFaults) {
        SCOPED_TRACE(fault.name);
        ForgetExchanges();
        const SIZE_T blocks = KxGlobalBlocksInUse();
        DWORD cookie = 0xDEADBEEF;
        EXPECT_EQ(fault.refused([&] {
            return manager->Register(0x51, 1, 0, 0, &cookie, &IID_IDrvRemote, &Recorder::Callback,
                                     16);
        }),
                  fault.failure);
        EXPECT_EQ(0xDEADBEEFu, cookie);
        std::vector<Exchange> wire = WireExchanges();
        ASSERT_EQ(wire.size(), fault.wire.size());  // never a register message
        for (size_t i = 0; i < wire.size(); ++i) {
            EXPECT_EQ(wire[i].request,
                      Bytes().Header(kWire, fault.wire[i], kManagerObjectId).vector());
        }
        EXPECT_FALSE(ProxyOf(manager)->started());
        EXPECT_EQ(kx::StartedManagerCount, 0);
        EXPECT_EQ(nullptr, ProxyOf(manager)->workerHandle());
        EXPECT_EQ(0u, ProxyOf(manager)->entry(1)->inUse);
        EXPECT_EQ(1u, device_.OpenHandles());
        EXPECT_EQ(KxGlobalBlocksInUse(), blocks);
    }

    // Once the worker can be made, the same registration starts it and hears its event.
    Recorder recorder(ProxyOf(manager)->tableMutex());
    ForgetExchanges();
    DWORD cookie = 0;
    ASSERT_EQ(S_OK,
              manager->Register(0x51, 1, 0, 0, &cookie, &IID_IDrvRemote, &Recorder::Callback, 16));
    EXPECT_EQ(1u, cookie);
    feed_.Deliver(Answer::Reply(EventFor(cookie)));
    std::vector<CallbackCall> events = recorder.CallsOf(KX_CALLBACK_EVENT);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(events[0].data, (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The worker's first fetch and the register message may come in either order.
    EXPECT_EQ(KxManagerStart, WireExchanges().front().Method());
    EXPECT_EQ(1u, WireOf(KxManagerRegister).size());
    EXPECT_EQ(0u, WireOf(KxManagerStop).size());
    manager->Release();
}

TEST_F(ManagerTest, QueryInterfaceWithANullIidIsRefusedWithoutAnExchange) {
    ICallbackManager* manager = NewManager();
    ForgetExchanges();
    void* out = reinterpret_cast<void*>(0xDEADBEEF);
    // As a C client calls it: REFIID is a pointer there.
    using QueryByPointer = HRESULT(STDMETHODCALLTYPE*)(void*, const IID*, void**);
    QueryByPointer query = (*reinterpret_cast<QueryByPointer* const*>(manager))[0];
    EXPECT_EQ(E_POINTER, query(manager, nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, device_.ExchangeCount());
    manager->Release();
}

TEST_F(ManagerTest, ManagerWhoseTableCannotBeMadeGivesTheDriversReferenceBack) {
    ICallbackManager* manager = reinterpret_cast<ICallbackManager*>(0x1);
    {
        AllocationHook noTable(AllocationHook::FailAll());  // the table is the one block
        EXPECT_EQ(E_FAIL, kx::GetCallbackManager(&manager));
    }
    EXPECT_EQ(nullptr, manager);
    std::vector<Exchange> remote = device_.ExchangesOf(kRemote);
    ASSERT_EQ(3u, remote.size());  // the lookup, the query, and the reference given back
    EXPECT_EQ(remote[2].request, Bytes().Header(kRemote, 2, kManagerObjectId).U32(6).vector());
}

}  // namespace
}  // namespace kxtest
