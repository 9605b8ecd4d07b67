// The callback manager object: its IUnknown with the special Release, the keep-alive
// interface, and its life cycle.
#include "callback/callback_manager.h"

#include "callback/race_annotations.h"
#include "callback/worker_kit.h"
#include "proxy/iid_argument.h"
#include "proxy/remote_unknown.h"

namespace kx {

CCallbackManagerProxy* CallbackManagerInstance = nullptr;
WORD CallbackManagerId = kUnknownManagerId;
volatile LONG StartedManagerCount = 0;

// The factory registers the object in the proxy table once its Init has succeeded.
CCallbackManagerProxy::CCallbackManagerProxy(REFIID riid, DWORD id)
    : mutex_(CreateMutexA(nullptr, FALSE, nullptr)), objectId_(id), iid_(riid) {
    if (SUCCEEDED(GrowTable(kInitialEntries))) entries_[0]->inUse = 1;  // cookie 0 is never used
    KX_ATOMIC_VAR(dispatchingCookie_);
    KX_ATOMIC_VAR(awaitingDispatch_);
}

// Reached once the worker has ended, or never started.
CCallbackManagerProxy::~CCallbackManagerProxy() {
    device_.reset();
    ReleaseTable();  // remaining registrations go without their callbacks
    if (mutex_) CloseHandle(mutex_);
    KX_ATOMIC_VAR_GONE(dispatchingCookie_);
    KX_ATOMIC_VAR_GONE(awaitingDispatch_);
}

// Nobody finds the object any more: neither GetCallbackManager nor the factory.
void CCallbackManagerProxy::Withdraw() {
    LockHold hold(ProxyTableLock());
    if (CallbackManagerInstance == this) CallbackManagerInstance = nullptr;
    UnregisterProxy(objectId_, Primary());
}

void CCallbackManagerProxy::DropMemoryHold() {
    if (__atomic_sub_fetch(&memoryHolds_, 1, __ATOMIC_ACQ_REL) != 0) return;
    const bool deleteMemory = deleteMemory_;
    this->~CCallbackManagerProxy();
    if (deleteMemory) ::operator delete(this);
}

// A callback on the worker that destroys its own manager cannot wait for the worker, which is
// itself: the object stays in memory, stopped and withdrawn, until the worker leaves it.
// Elsewhere, once Stop has returned, a worker that remains is past its last lock and lets go a
// few instructions later; it is waited for so that the destruction's effects (the device
// handle closed, the table freed) are done when Release returns, unless waiting is not allowed.
HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::DeletingDestructor(DWORD flags) {
    {
        MonitorHold hold(life_);
        __atomic_store_n(&dying_, true, __ATOMIC_RELEASE);  // no Start or event from now on
    }
    Stop();
    Withdraw();
    bool onWorker;
    {
        MonitorHold hold(life_);
        onWorker = worker_.IsCurrent();
        deleteMemory_ = (flags & 1) != 0;
    }
    if (!onWorker && WorkerWaitsAllowed()) {
        while (__atomic_load_n(&memoryHolds_, __ATOMIC_ACQUIRE) > 1) Sleep(0);
    }
    DropMemoryHold();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Init() {
    if (!mutex_ || !entries_) return E_FAIL;
    device_.emplace();
    return device_->valid() ? S_OK : E_FAIL;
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
