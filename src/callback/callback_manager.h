// CCallbackManagerProxy: the process-wide ICallbackManager proxy. Unlike the other proxies it
// has logic of its own: a table of client callbacks and a worker thread that fetches event
// blocks from the driver and hands each event to its callback.
//
// The object is {ICallbackManager vtable, ICallbackManagerKeepAlive vtable, fields}: the
// keep-alive interface is the object's second word.
#pragma once

#include <kestrix/kestrix.h>

#include <memory>
#include <optional>

#include "callback/monitor.h"
#include "callback/mutex_hold.h"
#include "callback/worker_thread.h"
#include "proxy/leak_sweep.h"
#include "proxy/proxy_factory.h"
#include "proxy/reference_count.h"
#include "transport/driver_device.h"
#include "transport/wire_call.h"

namespace kx {

// The wire methods of WireIface 7; 2 is never sent.
enum ManagerMethod : DWORD {
    kRegisterMethod = 0,
    kUnregisterMethod = 1,
    kFetchMethod = 3,
    kStopMethod = 4,
    kStartMethod = 5,
};

struct WorkerKit;

class CCallbackManagerProxy final : public ICallbackManager, public ICallbackManagerKeepAlive {
  public:
    CCallbackManagerProxy(REFIID riid, DWORD id);

    // IUnknown of both interfaces; the keep-alive ones adjust to the object and run these.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Slot3(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) override;
    HRESULT STDMETHODCALLTYPE Slot4(DWORD) override;
    HRESULT STDMETHODCALLTYPE Slot5(DWORD, DWORD, DWORD, DWORD, DWORD) override;
    HRESULT STDMETHODCALLTYPE Slot6(DWORD, DWORD, DWORD) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Start() override;
    HRESULT STDMETHODCALLTYPE Register(DWORD sourceObjectId, DWORD user0, DWORD user2, DWORD user1,
                                       DWORD* cookie, const IID* sourceIid, CallbackProc callback,
                                       DWORD contextSize) override;
    HRESULT STDMETHODCALLTYPE Unregister(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EventLoop() override;
    HRESULT STDMETHODCALLTYPE Init() override;
    HRESULT STDMETHODCALLTYPE DeletingDestructor(DWORD flags) override;

    HRESULT STDMETHODCALLTYPE SetKeepAlive() override;
    HRESULT STDMETHODCALLTYPE ClearKeepAlive() override;

    // What the proxy factory needs.
    IUnknown* Primary() { return static_cast<ICallbackManager*>(this); }
    volatile LONG* ReferenceCount() { return &refCount_; }
    static void DestroyUninitialized(CCallbackManagerProxy* proxy) { proxy->DeletingDestructor(1); }

    // AddRef, unless the count already reached 0: the object is then being destroyed.
    bool AddRefIfAlive();

    // The last touch of the object by the thread Start made; whichever of it and the
    // destruction comes last frees the memory.
    void LeaveAsWorker() { DropMemoryHold(); }

    // Used by the worker (registration table).
    inline CallbackEntry* CanDispatch(DWORD cookie);  // the entry to deliver to, or null
    void ReclaimEntries();
    void MarkEntries();

    // A look inside, for tests and diagnostics.
    LONG references() const { return ReadCount(&refCount_); }
    bool started() const;
    HANDLE workerHandle() const;
    DWORD workerThreadId() const;
    DWORD objectId() const { return objectId_; }
    HANDLE tableMutex() const { return mutex_; }
    DWORD capacity() const { return capacity_; }
    CallbackEntry* entry(DWORD cookie) const { return entries_[cookie]; }

  private:
    // Who owns the worker's life. Stopping ends in Stopped once the worker has ended.
    enum class WorkerState { Stopped, Starting, Running, Stopping };

    ~CCallbackManagerProxy();

    static constexpr DWORD kInitialEntries = 4;
    static constexpr DWORD kTableGrowth = 2;

    Target target() const { return Target{hDevice(), KxWireCallbackManager, objectId_}; }
    HANDLE hDevice() const { return device_ ? device_->get() : INVALID_HANDLE_VALUE; }
    HRESULT SendControl(ManagerMethod method);

    // The worker's life; each runs with life_ held by the caller's hold.
    HRESULT StartHeld(MonitorHold& hold);
    HRESULT StopHeld(MonitorHold& hold);
    HRESULT Launch(MonitorHold& hold);  // Starting to Running or Stopped
    bool IsOnlyRunningManager();
    bool WorkerShouldEnd();
    void EndWorker();  // on the worker, as it ends
    void DispatchEvent(DWORD cookie, const BYTE* payload);
    void AwaitDispatchOf(DWORD cookie);
    void DropMemoryHold();
    void Withdraw();

    // The registration table; the caller holds the mutex (or, for ReleaseTable, the object
    // is being destroyed).
    HRESULT AllocEntry(DWORD* index);
    HRESULT GrowTable(DWORD added = kTableGrowth);
    void FreeEntry(DWORD index);
    void ReleaseTable();

    volatile LONG refCount_ = 1;
    // Entries stay where they are while the table grows: a callback that runs without the
    // mutex keeps a valid entry. entries_[i] is the entry of cookie i.
    CallbackEntry** entries_ = nullptr;
    DWORD nextFree_ = 1;
    DWORD capacity_ = 0;
    HANDLE mutex_;
    DWORD objectId_;
    IID iid_;
    std::optional<ScopedDevice> device_;  // opened by Init
    DWORD keepAlive_ = 0;
    // One for the object until its destruction, one for each thread Start made until that
    // thread's last touch: a worker that nobody joins (it stopped its own manager) may still
    // be leaving the lock below while another thread destroys the object.
    volatile LONG memoryHolds_ = 1;
    bool deleteMemory_ = true;  // the destruction's flags, for whoever drops the last hold

    // Guards everything below; its condition wakes whoever waits for a change of state or for
    // the end of a callback.
    mutable Monitor life_;
    WorkerState state_ = WorkerState::Stopped;
    WorkerThread worker_;
    std::unique_ptr<WorkerKit> kit_;  // made by Start, taken by the worker as it begins
    bool selfStop_ = false;           // the worker stopped its own manager: nothing joins it
    bool endWorker_ = false;          // the worker leaves at its next fetch
    bool restart_ = false;            // a worker's Start during another thread's Stop
    bool dying_ = false;              // destroyed: no Start any more
    DWORD dispatchingCookie_ = 0;     // the event callback under way, if any, and its thread
    DWORD dispatchingThread_ = 0;
    DWORD awaitingDispatch_ = 0;  // Unregisters waiting for that callback
};

// The process-wide state. CallbackManagerInstance holds no reference of its own; it and the
// creation of a manager are serialised by the proxy table's lock (see GetCallbackManager).
constexpr WORD kUnknownManagerId = 0xFFFF;
extern CCallbackManagerProxy* CallbackManagerInstance;
extern WORD CallbackManagerId;  // low 16 bits of the driver's id; also checked in event blocks
extern volatile LONG StartedManagerCount;

// Inline: the worker asks it for every event.
CallbackEntry* CCallbackManagerProxy::CanDispatch(DWORD cookie) {
    MutexHold hold(mutex_);
    if (cookie >= capacity_) return nullptr;
    CallbackEntry* entry = entries_[cookie];
    const bool registered = entry->inUse && entry->settled && entry->active;
    return registered && entry->callback && entry->registrationId != 0 ? entry : nullptr;
}

}  // namespace kx
