// Start and Stop: one lock (life_) and the named states of callback_manager.h own the worker,
// so a manager never has two, and Start, Stop and destruction may meet on any threads, the
// worker's own included. No wait is for ever.
//
// - Start or Stop on a thread while another thread moves the state waits for the move to end.
// - A Stop on another thread sends the stop message, after which the driver fails the held
//   fetch; it waits a grace period for the worker's end, then cancels its device call until a
//   second period is up (at once, when the stop message failed), then leaves the worker to end
//   by itself (Leaving), holding the object's memory and the module, and reports the timeout.
//   A worker that ended in time is waited for on its handle, which the Stop closes.
// - A Stop on the worker (a callback stopping its own manager) cannot wait for itself: the
//   worker ends before its next fetch, or at the answer of the one under way.
// - A Start on the worker while its manager stops lets the same worker go on, since it has not
//   fetched since; at the destruction it fails.
// - The worker that finds the driver gone, or its fetches failing time after time, stops its
//   manager itself; the next Start reports it, or reaches a driver that came back on a new
//   device handle.
// - In a fork child no worker exists: the manager reads as stopped and nothing waits for one.
#include <chrono>

#include "callback/callback_manager.h"
#include "callback/event_loop.h"
#include "callback/worker_kit.h"

namespace kx {
namespace {

constexpr DWORD kStopGraceMs = 1000;  // for the driver to fail the held fetch
constexpr DWORD kCancelMs = 1000;     // for a cancel of the device call to end it
// A cancel finds nothing while the worker is between fetches, so it is tried again.
constexpr DWORD kCancelRetryMs = 20;

// A wait that ends by a given time however often it is woken.
class Deadline {
  public:
    explicit Deadline(DWORD milliseconds)
        : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds)) {}
    DWORD Left() const {
        const auto left = end_ - std::chrono::steady_clock::now();
        return left.count() <= 0
                   ? 0
                   : DWORD(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

  private:
    std::chrono::steady_clock::time_point end_;
};

}  // namespace

bool IsDriverGone(HRESULT hr) {
    switch (hr) {
        case HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE):
        case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
        case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND):
        case HRESULT_FROM_WIN32(ERROR_NOT_READY):
        case HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST):
        case HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED):
        case HRESULT_FROM_WIN32(ERROR_DEVICE_REMOVED):
            return true;
        default:
            return false;
    }
}

HRESULT CCallbackManagerProxy::SendControl(KxManagerMethod method) {
    return Call(target(), method, Unread<4>());
}

// The old handle goes once the new one stands in its place; a request still in flight on it
// fails, as it would have with the driver gone.
bool CCallbackManagerProxy::ReopenDevice() {
    HANDLE fresh = INVALID_HANDLE_VALUE;
    if (!OpenDriverDevice(&fresh)) return false;
    CloseDriverDevice(device_.exchange(fresh, std::memory_order_acq_rel));
    return true;
}

HRESULT CCallbackManagerProxy::SendStart() {
    HRESULT hr = hDevice() != INVALID_HANDLE_VALUE ? SendControl(KxManagerStart)
                                                   : HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    if (!IsDriverGone(hr)) return hr;
    return ReopenDevice() ? SendControl(KxManagerStart)
                          : HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
}

bool CCallbackManagerProxy::started() const {
    MonitorHold hold(life_);
    return state_.load() == WorkerState::Running && !worker_.FromAnotherProcess();
}

DWORD CCallbackManagerProxy::workerThreadId() const {
    MonitorHold hold(life_);
    return worker_.id();
}

HANDLE CCallbackManagerProxy::workerHandle() const {
    MonitorHold hold(life_);
    return worker_.handle();
}

bool CCallbackManagerProxy::IsOnlyRunningManager() {
    MonitorHold hold(life_);
    ForgetForkedWorker();
    return state_.load() == WorkerState::Running && StartedManagerCount.load() == 1;
}

// Runs under life_ before each look at the state. The child of a fork has only the thread that
// forked: a worker, or a Start or Stop under way on another thread, did not come with it.
void CCallbackManagerProxy::ForgetForkedWorker() {
    if (generation_ == ForkGeneration()) return;
    generation_ = ForkGeneration();
    if (worker_.exists()) {
        worker_.Forget();
        memoryHolds_.fetch_sub(1);  // the thread's, which no thread here will give back
    }
    kit_.reset();
    const WorkerState state = state_.load();
    if (state == WorkerState::Running) StartedManagerCount.fetch_sub(1);
    const bool closed = state == WorkerState::Closing || state == WorkerState::Closed;
    state_.store(closed ? WorkerState::Closed : WorkerState::Stopped);
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Start() {
    MonitorHold hold(life_);
    return StartHeld(hold);
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Stop() {
    MonitorHold hold(life_);
    return StopHeld(hold, false);
}

HRESULT CCallbackManagerProxy::StartHeld(MonitorHold& hold) {
    const Deadline leaving(kStopGraceMs + kCancelMs);
    for (;;) {
        ForgetForkedWorker();
        switch (state_.load()) {
            case WorkerState::Running:
                return S_OK;
            case WorkerState::Closing:
            case WorkerState::Closed:
                return E_FAIL;
            case WorkerState::Stopped:
                // Reaping gives the lock up: the state is looked at again after it.
                if (worker_.exists()) {
                    ReapWorker(hold);
                    break;
                }
                state_.store(WorkerState::Starting);
                return Launch(hold);
            case WorkerState::Stopping:
            case WorkerState::Leaving: {
                if (worker_.IsCurrent()) return Resume(hold);
                // A Stopping thread's wait is bounded; a worker left to end is given as long.
                const bool left = state_.load() == WorkerState::Leaving;
                if (left && leaving.Left() == 0) return HRESULT_FROM_WIN32(ERROR_BUSY);
                life_.Wait(left ? leaving.Left() : INFINITE);
                break;
            }
            case WorkerState::Starting:
                life_.Wait();
                break;
        }
    }
}

HRESULT CCallbackManagerProxy::Launch(MonitorHold& hold) {
    HRESULT hr = hold.Unlocked([&] {
        auto kit = std::unique_ptr<WorkerKit>(new (std::nothrow) WorkerKit);
        HRESULT made = kit ? kit->Open() : E_OUTOFMEMORY;
        if (FAILED(made)) return made;
        made = SendStart();
        if (FAILED(made)) return made;
        {
            MonitorHold handOver(life_);
            kit_ = std::move(kit);
        }
        DWORD id = 0;
        memoryHolds_.fetch_add(1);  // the thread's, given back as it leaves
        HANDLE thread = StartModuleThread(kWorkerStackBytes, &RunEventLoop,
                                          static_cast<ICallbackManager*>(this), &id);
        if (!thread) {
            memoryHolds_.fetch_sub(1);
            made = HRESULT_FROM_WIN32(GetLastError());
            if (!FAILED(made)) made = E_OUTOFMEMORY;
            SendControl(KxManagerStop);  // the driver counts the manager as started
            MonitorHold takeBack(life_);
            kit_.reset();
            return made;
        }
        MonitorHold adopt(life_);
        worker_.Adopt(thread, id);
        return made;
    });
    state_.store(SUCCEEDED(hr) ? WorkerState::Running : WorkerState::Stopped);
    if (SUCCEEDED(hr)) StartedManagerCount.fetch_add(1);
    life_.WakeAll();
    return hr;
}

// The same worker goes on: it has not fetched since its stop. A Stop on another thread that
// waits for it sees the manager running again and returns.
HRESULT CCallbackManagerProxy::Resume(MonitorHold& hold) {
    HRESULT hr = hold.Unlocked([&] { return SendStart(); });
    if (FAILED(hr)) return hr;
    const WorkerState state = state_.load();
    if (state != WorkerState::Stopping && state != WorkerState::Leaving) {
        return E_FAIL;  // destroyed meanwhile
    }
    state_.store(WorkerState::Running);
    StartedManagerCount.fetch_add(1);
    life_.WakeAll();
    return hr;
}

void CCallbackManagerProxy::BeginStop(bool closing) {
    StartedManagerCount.fetch_sub(1);
    if (worker_.IsCurrent()) {
        worker_.HoldModule();  // a callback may unload the module before the worker has left
        state_.store(closing ? WorkerState::Closed : WorkerState::Leaving);
    } else {
        state_.store(closing ? WorkerState::Closing : WorkerState::Stopping);
    }
    life_.WakeAll();  // a worker pausing between fetches ends now
}

HRESULT CCallbackManagerProxy::StopHeld(MonitorHold& hold, bool closing) {
    for (;;) {
        ForgetForkedWorker();
        switch (state_.load()) {
            case WorkerState::Leaving:
                // The destruction waits for a worker that stopped its own manager, as for any.
                if (closing && !worker_.IsCurrent()) {
                    state_.store(WorkerState::Closing);
                    return AwaitWorkerEnd(hold, S_OK);
                }
                if (closing) state_.store(WorkerState::Closed);
                return S_OK;
            case WorkerState::Stopped:
                if (worker_.exists()) {  // as in Start: the state may move while it is reaped
                    ReapWorker(hold);
                    break;
                }
                if (closing) state_.store(WorkerState::Closed);
                return S_OK;
            case WorkerState::Closed:
                return S_OK;
            case WorkerState::Stopping:
            case WorkerState::Closing:
                if (worker_.IsCurrent()) {
                    // The Stop on another thread waits for this thread: it ends as destroyed.
                    if (closing) state_.store(WorkerState::Closing);
                    return S_OK;
                }
                life_.Wait();
                break;
            case WorkerState::Starting:
                life_.Wait();
                break;
            case WorkerState::Running: {
                BeginStop(closing);
                const bool onWorker = worker_.IsCurrent();
                HRESULT sent = hold.Unlocked([&] {
                    return hDevice() != INVALID_HANDLE_VALUE ? SendControl(KxManagerStop) : E_FAIL;
                });
                return onWorker ? sent : AwaitWorkerEnd(hold, sent);
            }
        }
    }
}

// The worker reports its end by moving Stopping or Closing on; its handle is then this
// thread's, to wait for its last instructions and close.
HRESULT CCallbackManagerProxy::AwaitWorkerEnd(MonitorHold& hold, HRESULT stopSent) {
    const auto waiting = [this] {
        const WorkerState state = state_.load();
        return state == WorkerState::Stopping || state == WorkerState::Closing;
    };
    if (WorkerWaitsAllowed()) {
        const Deadline grace(FAILED(stopSent) ? 0 : kStopGraceMs);
        while (waiting() && life_.Wait(grace.Left())) {
        }
        const Deadline cancelling(kCancelMs);
        while (waiting() && cancelling.Left() != 0) {
            worker_.CancelCall();
            life_.Wait(kCancelRetryMs);
        }
    }
    const WorkerState state = state_.load();
    if (state == WorkerState::Running) return stopSent;  // the worker's own Start came meanwhile
    if (waiting()) {
        // Left to end by itself: it holds the object's memory, and the module until it has left.
        worker_.HoldModule();
        state_.store(state == WorkerState::Closing ? WorkerState::Closed : WorkerState::Leaving);
        life_.WakeAll();
        return WorkerWaitsAllowed() ? HRESULT_FROM_WIN32(ERROR_TIMEOUT) : stopSent;
    }
    ReapWorker(hold);
    return stopSent;
}

// A worker that reported its end (Stopped) still has its last steps to take: its handle is
// waited on, briefly, and closed by whichever thread comes first.
void CCallbackManagerProxy::ReapWorker(MonitorHold& hold) {
    const HANDLE thread = worker_.Detach();
    if (!thread) return;
    hold.Unlocked([&] {
        if (WorkerWaitsAllowed()) WaitForSingleObject(thread, kStopGraceMs);
        return CloseHandle(thread);
    });
}

// A worker that ends at once may get here before its Start has taken its handle.
void CCallbackManagerProxy::AwaitAdoption() {
    while (state_.load() == WorkerState::Starting) life_.Wait();
}

// The driver is gone, or fetches kept failing: the manager stops here, so that it never reads
// as started with no worker, and the next Start is the one that reports it.
void CCallbackManagerProxy::DriverLost() {
    MonitorHold hold(life_);
    AwaitAdoption();
    if (!worker_.IsCurrent() || state_.load() != WorkerState::Running) return;
    BeginStop(false);
}

void CCallbackManagerProxy::PauseFetching(DWORD milliseconds) {
    if (milliseconds == 0) return;
    MonitorHold hold(life_);
    const Deadline pause(milliseconds);
    while (Running() && life_.Wait(pause.Left())) {
    }
}

HMODULE CCallbackManagerProxy::LeaveAsWorker() {
    HMODULE held = nullptr;
    {
        MonitorHold hold(life_);
        AwaitAdoption();
        if (worker_.IsCurrent()) {  // not a loop run by a client
            held = worker_.TakeModule();
            switch (state_.load()) {
                case WorkerState::Closing:  // the waiting destruction closes the handle
                    state_.store(WorkerState::Closed);
                    break;
                case WorkerState::Closed:  // nobody waits any more
                    worker_.Close();
                    break;
                case WorkerState::Running:  // a loop that could not begin
                    StartedManagerCount.fetch_sub(1);
                    state_.store(WorkerState::Stopped);
                    break;
                default:  // Stopping, Leaving: the next Start, Stop or destruction reaps it
                    state_.store(WorkerState::Stopped);
                    break;
            }
            life_.WakeAll();
        }
    }
    DropMemoryHold();
    return held;
}

}  // namespace kx
