// Start and Stop: one lock (life_) and the state Stopped, Starting, Running, Stopping own the
// worker, so a manager never has two, and Start, Stop and destruction may meet on any threads,
// the worker's own included.
//
// - Start or Stop on a thread while another thread moves the state waits for the move to end.
// - Stop on the worker (a callback stopping its own manager) cannot wait for itself: the worker
//   ends at its next fetch, which the driver fails (or, when the stop message failed, before
//   it), and closes its own handle. A Start on it before then keeps the same worker running.
// - A Start on the worker while another thread stops the manager is kept for that thread,
//   which starts a new worker once the old one has ended.
// - A Stop whose stop message fails cancels the held fetch, since the driver will not fail it.
#include "callback/callback_manager.h"
#include "callback/event_loop.h"
#include "callback/worker_kit.h"

namespace kx {

HRESULT CCallbackManagerProxy::SendControl(ManagerMethod method) {
    return Call(target(), method, Unread<4>());
}

bool CCallbackManagerProxy::started() const {
    MonitorHold hold(life_);
    return state_ == WorkerState::Running;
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
    return state_ == WorkerState::Running &&
           InterlockedCompareExchange(&StartedManagerCount, 0, 0) == 1;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Start() {
    MonitorHold hold(life_);
    return StartHeld(hold);
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Stop() {
    MonitorHold hold(life_);
    return StopHeld(hold);
}

HRESULT CCallbackManagerProxy::StartHeld(MonitorHold& hold) {
    for (;;) {
        switch (state_) {
            case WorkerState::Running:
                return S_OK;
            case WorkerState::Stopped:
                if (dying_ || hDevice() == INVALID_HANDLE_VALUE) return E_FAIL;
                state_ = WorkerState::Starting;
                return Launch(hold);
            case WorkerState::Stopping:
                if (worker_.IsCurrent()) {
                    if (!selfStop_) {
                        restart_ = !dying_;
                        return S_OK;
                    }
                    if (dying_) return E_FAIL;
                    // The same worker goes on: it has not fetched since its stop.
                    HRESULT hr = hold.Unlocked([&] { return SendControl(kStartMethod); });
                    if (SUCCEEDED(hr)) {
                        state_ = WorkerState::Running;
                        selfStop_ = endWorker_ = false;
                        InterlockedIncrement(&StartedManagerCount);
                        life_.WakeAll();
                    }
                    return hr;
                }
                hold.Wait();
                break;
            case WorkerState::Starting:
                hold.Wait();
                break;
        }
    }
}

HRESULT CCallbackManagerProxy::Launch(MonitorHold& hold) {
    HRESULT hr = hold.Unlocked([&] {
        auto kit = std::unique_ptr<WorkerKit>(new (std::nothrow) WorkerKit);
        HRESULT made = kit ? kit->Open() : E_OUTOFMEMORY;
        if (FAILED(made)) return made;
        made = SendControl(kStartMethod);
        if (FAILED(made)) return made;
        {
            MonitorHold handOver(life_);
            kit_ = std::move(kit);
        }
        DWORD id = 0;
        InterlockedIncrement(&memoryHolds_);  // the thread's, given back as it leaves
        HANDLE thread = StartModuleThread(kWorkerStackBytes, &RunEventLoop,
                                          static_cast<ICallbackManager*>(this), &id);
        if (!thread) {
            InterlockedDecrement(&memoryHolds_);
            made = HRESULT_FROM_WIN32(GetLastError());
            if (!FAILED(made)) made = E_OUTOFMEMORY;
            SendControl(kStopMethod);  // the driver counts the manager as started
            MonitorHold takeBack(life_);
            kit_.reset();
            return made;
        }
        MonitorHold adopt(life_);
        worker_.Adopt(thread, id);
        return made;
    });
    state_ = SUCCEEDED(hr) ? WorkerState::Running : WorkerState::Stopped;
    if (SUCCEEDED(hr)) InterlockedIncrement(&StartedManagerCount);
    life_.WakeAll();
    return hr;
}

HRESULT CCallbackManagerProxy::StopHeld(MonitorHold& hold) {
    for (;;) {
        switch (state_) {
            case WorkerState::Stopped:
                return S_OK;
            case WorkerState::Stopping:
                if (worker_.IsCurrent()) {
                    restart_ = false;
                    return S_OK;
                }
                hold.Wait();
                break;
            case WorkerState::Starting:
                hold.Wait();
                break;
            case WorkerState::Running: {
                state_ = WorkerState::Stopping;
                InterlockedDecrement(&StartedManagerCount);
                if (worker_.IsCurrent()) {
                    selfStop_ = true;
                    HRESULT hr = hold.Unlocked([&] { return SendControl(kStopMethod); });
                    // The driver fails the next fetch, unless it never got the message.
                    if (FAILED(hr)) endWorker_ = true;
                    return hr;
                }
                HRESULT hr = hold.Unlocked([&] {
                    HRESULT sent =
                        hDevice() != INVALID_HANDLE_VALUE ? SendControl(kStopMethod) : E_FAIL;
                    // While the state is Stopping only this thread closes the handle.
                    worker_.Await(FAILED(sent));
                    return sent;
                });
                worker_.Close();
                state_ = WorkerState::Stopped;
                if (restart_ && !dying_) {
                    restart_ = false;
                    state_ = WorkerState::Starting;
                    Launch(hold);
                }
                life_.WakeAll();
                return hr;
            }
        }
    }
}

bool CCallbackManagerProxy::WorkerShouldEnd() {
    MonitorHold hold(life_);
    return endWorker_ || dying_;
}

void CCallbackManagerProxy::EndWorker() {
    MonitorHold hold(life_);
    if (!worker_.IsCurrent()) return;  // a loop run by a client, or joined by a Stop
    if (state_ == WorkerState::Stopping && selfStop_) {
        worker_.Close();
        selfStop_ = endWorker_ = false;
        state_ = WorkerState::Stopped;
        life_.WakeAll();
    }
}

}  // namespace kx
