// The callback manager object: its IUnknown with the special Release, the keep-alive
// interface, and its life cycle.
#include "callback/callback_manager.h"

#include "callback/get_callback_manager.h"
#include "callback/race_annotations.h"
#include "callback/worker_kit.h"
#include "proxy/iid_argument.h"
#include "proxy/remote_unknown.h"

namespace kx {

CCallbackManagerProxy* CallbackManagerInstance = nullptr;
WORD CallbackManagerId = kUnknownManagerId;
std::atomic<LONG> StartedManagerCount{0};

// The factory registers the object in the proxy table once its Init has succeeded.
CCallbackManagerProxy::CCallbackManagerProxy(REFIID riid, DWORD id) : objectId_(id), iid_(riid) {
    CreateTable();  // Init fails without it
    KX_ATOMIC_VAR(dispatching_);
    KX_ATOMIC_VAR(dispatchingThread_);
}

// Reached once the worker has ended, or never started.
CCallbackManagerProxy::~CCallbackManagerProxy() {
    // Then the members: the table's remaining registrations go without their callbacks.
    CloseDriverDevice(device_.load());
    KX_ATOMIC_VAR_GONE(dispatching_);
    KX_ATOMIC_VAR_GONE(dispatchingThread_);
}

// Nobody finds the object any more: neither GetCallbackManager nor the factory.
void CCallbackManagerProxy::Withdraw() {
    LockHold hold(CallbackManagerLock());
    if (CallbackManagerInstance == this) CallbackManagerInstance = nullptr;
    UnregisterProxy(objectId_, Primary());
}

void CCallbackManagerProxy::DropMemoryHold() {
    if (memoryHolds_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const bool deleteMemory = deleteMemory_;
    this->~CCallbackManagerProxy();
    if (deleteMemory) ::operator delete(this);
}

// A worker that has closed its handle is past its last lock and lets go of the memory a few
// instructions later: it is waited for, so that the destruction's effects (the device handle
// closed, the table freed) are done when Release returns. Bounded all the same: a fork child
// may hold the copy of a hold no thread here gives back.
void CCallbackManagerProxy::AwaitWorkerMemoryHold() {
    for (int tries = 0; tries < 1000 && memoryHolds_.load(std::memory_order_acquire) > 1; ++tries) {
        Sleep(tries < 100 ? 0 : 1);
    }
}

// A callback on the worker that destroys its own manager cannot wait for the worker, which is
// itself, and a worker a Stop left to end by itself is not waited for either: the object stays
// in memory, stopped and withdrawn, until the worker leaves it.
HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::DeletingDestructor(DWORD flags) {
    bool workerLeft;
    {
        MonitorHold hold(life_);
        StopHeld(hold, true);  // no Start and no event from here on
        workerLeft = worker_.exists();
        deleteMemory_ = (flags & 1) != 0;
    }
    Withdraw();
    if (!workerLeft && WorkerWaitsAllowed()) AwaitWorkerMemoryHold();
    DropMemoryHold();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Init() {
    if (!mutex_ || table_.capacity() == 0) return E_FAIL;
    HANDLE device = INVALID_HANDLE_VALUE;
    const bool opened = OpenDriverDevice(&device) != FALSE;
    device_.store(device);
    return opened ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsNullIid(&riid)) {
        *out = nullptr;
        return E_POINTER;
    }
    if (IsEqualGUID(riid, IID_ICallbackManagerKeepAlive)) {
        *out = static_cast<ICallbackManagerKeepAlive*>(this);
        AddRef();
        return S_OK;
    }
    if (hDevice() == INVALID_HANDLE_VALUE) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return RemoteQueryInterface(hDevice(), objectId_, iid_, &riid, out);
}

ULONG STDMETHODCALLTYPE CCallbackManagerProxy::AddRef() {
    if (hDevice() != INVALID_HANDLE_VALUE) RemoteAddRef(hDevice(), objectId_, iid_);
    return InterlockedIncrement(&refCount_);
}

bool CCallbackManagerProxy::AddRefIfAlive() {
    if (!AddReferenceIfAlive(&refCount_)) return false;
    if (hDevice() != INVALID_HANDLE_VALUE) RemoteAddRef(hDevice(), objectId_, iid_);
    return true;
}

ULONG STDMETHODCALLTYPE CCallbackManagerProxy::Release() {
    // With the module's reference and the one going now, the last other user lets go.
    if (references() == 2 && IsOnlyRunningManager()) Stop();
    RemoteRelease(hDevice(), objectId_, iid_);  // its answer does not decide the object's life
    LONG count = InterlockedDecrement(&refCount_);
    if (count != 0) return count;
    if (keepAlive_) {
        InterlockedExchange(&refCount_, 1);
        return kKeepAliveRelease;
    }
    DeletingDestructor(1);
    return 0;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::SetKeepAlive() {
    keepAlive_ = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::ClearKeepAlive() {
    keepAlive_ = 0;
    return S_OK;
}

// The driver defines these slots only as failing.
HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Slot3(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) {
    return E_FAIL;
}
HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Slot4(DWORD) {
    return E_FAIL;
}
HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Slot5(DWORD, DWORD, DWORD, DWORD, DWORD) {
    return E_FAIL;
}
HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Slot6(DWORD, DWORD, DWORD) {
    return E_FAIL;
}

}  // namespace kx
