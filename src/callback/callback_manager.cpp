// The callback manager object: its IUnknown with the special Release, the keep-alive
// interface, Start and Stop, and its life cycle.
#include "callback/callback_manager.h"

#include "callback/event_loop.h"
#include "proxy/leak_sweep.h"
#include "proxy/reference_count.h"
#include "proxy/remote_unknown.h"
#include "transport/driver_device.h"
#include "transport/wire_call.h"

namespace kx {

CCallbackManagerProxy* CallbackManagerInstance = nullptr;
WORD CallbackManagerId = kUnknownManagerId;
volatile LONG StartedManagerCount = 0;

namespace {
enum ControlMethod : DWORD { kStopMethod = 4, kStartMethod = 5 };
}  // namespace

// The factory registers the object in the proxy table right after construction.
CCallbackManagerProxy::CCallbackManagerProxy(REFIID riid, DWORD id)
    : mutex(CreateMutexA(nullptr, FALSE, nullptr)), objectId(id), iid(riid) {
    if (SUCCEEDED(GrowTable(kInitialEntries))) entries[0]->inUse = 1;  // cookie 0 is never used
}

CCallbackManagerProxy::~CCallbackManagerProxy() {
    if (started) Stop();
    JoinWorker();
    {
        // Under the lock GetCallbackManager reads the instance with, before the memory goes.
        LockHold hold(ProxyTableLock());
        if (CallbackManagerInstance == this) CallbackManagerInstance = nullptr;
        UnregisterProxy(objectId, Primary());
    }
    if (hDevice != INVALID_HANDLE_VALUE) CloseDriverDevice(hDevice);
    ReleaseTable();  // remaining registrations go without their callbacks
    if (mutex) CloseHandle(mutex);
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::DeletingDestructor(DWORD flags) {
    this->~CCallbackManagerProxy();
    if (flags & 1) ::operator delete(this);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Init() {
    if (!mutex || !entries) return E_FAIL;
    return OpenDriverDevice(&hDevice) ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, IID_ICallbackManagerKeepAlive)) {
        *out = static_cast<ICallbackManagerKeepAlive*>(this);
        AddRef();
        return S_OK;
    }
    if (hDevice == INVALID_HANDLE_VALUE) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return RemoteQueryInterface(hDevice, objectId, iid, riid, out);
}

ULONG STDMETHODCALLTYPE CCallbackManagerProxy::AddRef() {
    if (hDevice != INVALID_HANDLE_VALUE) RemoteAddRef(hDevice, objectId, iid);
    return InterlockedIncrement(&refCount);
}

bool CCallbackManagerProxy::AddRefIfAlive() {
    if (!AddReferenceIfAlive(&refCount)) return false;
    if (hDevice != INVALID_HANDLE_VALUE) RemoteAddRef(hDevice, objectId, iid);
    return true;
}

ULONG STDMETHODCALLTYPE CCallbackManagerProxy::Release() {
    // With the module's reference and the one going now, the last other user lets go.
    if (started == 1 && StartedManagerCount == 1 && refCount == 2) Stop();
    RemoteRelease(hDevice, objectId, iid);  // its answer does not decide the object's life
    LONG count = InterlockedDecrement(&refCount);
    if (count != 0) return count;
    if (keepAlive) {
        InterlockedExchange(&refCount, 1);
        return kKeepAliveRelease;
    }
    DeletingDestructor(1);
    return 0;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::SetKeepAlive() {
    keepAlive = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::ClearKeepAlive() {
    keepAlive = 0;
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

HRESULT CCallbackManagerProxy::SendControl(DWORD method) {
    return Call(Target{hDevice, KxWireCallbackManager, objectId}, method, Unread<4>());
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Start() {
    if (started) return S_OK;
    if (hDevice == INVALID_HANDLE_VALUE) return E_FAIL;
    // First registrations on several client threads all find the manager stopped: one of them
    // starts it and the others go on, so there is never more than one worker.
    if (InterlockedCompareExchange(&starting, 1, 0) != 0) return S_OK;
    HRESULT hr = S_OK;
    if (!started) {
        JoinWorker();
        hr = SendControl(kStartMethod);
        if (SUCCEEDED(hr)) {
            // A thread that cannot be made is not reported: the manager counts as started
            // without one.
            thread = CreateThread(nullptr, kWorkerStackBytes, &RunEventLoop,
                                  static_cast<ICallbackManager*>(this), 0, &threadId);
            started = 1;
            InterlockedIncrement(&StartedManagerCount);
        }
    }
    InterlockedExchange(&starting, 0);
    return hr;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Stop() {
    if (!started) return S_OK;
    started = 0;
    HRESULT hr = hDevice != INVALID_HANDLE_VALUE ? SendControl(kStopMethod) : E_FAIL;
    InterlockedDecrement(&StartedManagerCount);
    JoinWorker();  // the driver now fails the outstanding fetch, which ends the worker
    return hr;
}

void CCallbackManagerProxy::JoinWorker() {
    // A callback on the worker that stops its own manager cannot wait for itself: the handle
    // is kept, and the worker, which ends at its next fetch, is joined by the next Start or by
    // the destruction.
    if (!thread || GetCurrentThreadId() == threadId) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
    threadId = 0;
}

}  // namespace kx
