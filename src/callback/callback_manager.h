// CCallbackManagerProxy: the process-wide ICallbackManager proxy. Unlike the other proxies it
// has logic of its own: a table of client callbacks and a worker thread that fetches event
// blocks from the driver and hands each event to its callback.
//
// The object is {ICallbackManager vtable, ICallbackManagerKeepAlive vtable, fields}: the
// keep-alive interface is the object's second word.
#pragma once

#include <kestrix/kestrix.h>

#include <atomic>
#include <memory>

#include "callback/entry_table.h"
#include "callback/monitor.h"
#include "callback/mutex_hold.h"
#include "callback/worker_thread.h"
#include "proxy/leak_sweep.h"
#include "proxy/proxy_factory.h"
#include "proxy/reference_count.h"
#include "transport/driver_device.h"
#include "transport/wire_call.h"

namespace kx {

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

    // The last touch of the object by the thread Start made, after its loop: whichever of it
    // and the destruction comes last frees the memory. Returns the module reference the worker
    // holds, if any, to give back as the thread ends.
    HMODULE LeaveAsWorker();

    // Used by the worker (registration table). CanDispatch: the entry an event may go to, or
    // null; it takes no lock. DispatchBlock: every record of an accepted block to its entry.
    // ReclaimEntries: after a block, the unregistered entries freed and every other entry in
    // use marked, in one pass under the mutex.
    CallbackEntry* CanDispatch(DWORD cookie) const { return table_.Ready(cookie); }
    DWORD DispatchBlock(const BYTE* block, DWORD size, DWORD count);  // the records walked
    void ReclaimEntries();

    // A look inside, for tests and diagnostics.
    LONG references() const { return ReadCount(&refCount_); }
    bool started() const;
    HANDLE workerHandle() const;
    DWORD workerThreadId() const;
    DWORD objectId() const { return objectId_; }
    HANDLE tableMutex() const { return mutex_.get(); }
    DWORD capacity() const { return table_.capacity(); }
    CallbackEntry* entry(DWORD cookie) const { return table_.at(cookie); }

  private:
    // The worker's life, guarded by life_; each is the whole of it. A worker exists in
    // Running, Stopping, Closing and Leaving; in Closed it may still be leaving, and in Stopped
    // its handle may stay until the next Start, Stop or destruction has seen it end.
    enum class WorkerState {
        Stopped,   // no worker
        Starting,  // a Start makes the worker; other threads wait for it
        Running,   // started: the worker fetches and delivers
        Stopping,  // a Stop on another thread waits, bounded, for the worker's end
        Closing,   // as Stopping, for the destruction: no Start from here on
        Leaving,   // stopped; the worker ends by itself before its next fetch or at its answer
        Closed,    // destroyed: no Start; a worker left to end by itself may still be leaving
    };

    ~CCallbackManagerProxy();

    static constexpr DWORD kInitialEntries = 4;
    static constexpr DWORD kTableGrowth = 2;

    Target target() const { return Target{hDevice(), KxWireCallbackManager, objectId_}; }
    HANDLE hDevice() const { return device_.load(std::memory_order_acquire); }
    HRESULT SendControl(KxManagerMethod method);
    HRESULT SendStart();  // on a new device handle when the driver went away since
    bool ReopenDevice();

    // The worker's life; each runs with life_ held by the caller's hold.
    HRESULT StartHeld(MonitorHold& hold);
    HRESULT StopHeld(MonitorHold& hold, bool closing);
    HRESULT Launch(MonitorHold& hold);  // Starting to Running or Stopped
    HRESULT Resume(MonitorHold& hold);  // the worker's own Start while it stops: it goes on
    HRESULT AwaitWorkerEnd(MonitorHold& hold, HRESULT stopSent);
    void BeginStop(bool closing);
    void ReapWorker(MonitorHold& hold);
    void ForgetForkedWorker();
    bool IsOnlyRunningManager();
    // Starting counts: the worker may begin before Start has moved on to Running.
    bool Running() const {
        const WorkerState state = state_.load(std::memory_order_acquire);
        return state == WorkerState::Running || state == WorkerState::Starting;
    }
    // On the worker: what ends it early, and the pauses that keep it from spinning.
    void DriverLost();
    void AwaitAdoption();
    void PauseFetching(DWORD milliseconds);
    void PublishDispatch(DWORD cookie);
    void AwaitDispatchOf(DWORD cookie);
    void AwaitWorkerMemoryHold();
    void DropMemoryHold();
    void Withdraw();

    // The registration table; the caller holds the mutex (or, for CreateTable, the object is
    // being built).
    HRESULT CreateTable();
    HRESULT AllocEntry(DWORD* index);
    void FreeEntry(DWORD index);

    volatile LONG refCount_ = 1;
    OwnedMutex mutex_;  // guards the table and every field of its entries
    EntryTable table_;  // table_.at(i) is the entry of cookie i
    DWORD nextFree_ = 1;
    // The cookie of the record the worker is at, with kDispatchWaiter when an Unregister waits
    // for its callback to end; and the worker's thread. Read and written without a lock.
    static constexpr DWORD kDispatchWaiter = 0x80000000;  // above every cookie the table holds
    std::atomic<DWORD> dispatching_{0};
    std::atomic<DWORD> dispatchingThread_{0};
    DWORD objectId_;
    IID iid_;
    // Opened by Init; replaced by a Start that finds the driver gone (the old handle is closed
    // then), so read once per request.
    std::atomic<HANDLE> device_{INVALID_HANDLE_VALUE};
    DWORD keepAlive_ = 0;
    // One for the object until its destruction, one for each thread Start made until that
    // thread's last touch: a worker that nobody joins (it stopped its own manager, or a Stop
    // gave up waiting for it) may still be leaving the lock below, or be inside a client's
    // callback, while another thread destroys the object.
    std::atomic<LONG> memoryHolds_{1};
    bool deleteMemory_ = true;  // the destruction's flags, for whoever drops the last hold

    // Guards everything below; its condition wakes whoever waits for a change of state or for
    // the end of a callback. The state is also read without it, by the worker between fetches
    // and events.
    mutable Monitor life_;
    std::atomic<WorkerState> state_{WorkerState::Stopped};
    WorkerThread worker_;
    std::unique_ptr<WorkerKit> kit_;  // made by Start, taken by the worker as it begins
    unsigned generation_ = 0;         // the forks this process came from, when last looked at
};

// The process-wide state. CallbackManagerInstance holds no reference of its own; it and the
// creation of a manager are serialised by CallbackManagerLock (get_callback_manager.h).
constexpr WORD kUnknownManagerId = 0xFFFF;
extern CCallbackManagerProxy* CallbackManagerInstance;
extern WORD CallbackManagerId;  // low 16 bits of the driver's id; also checked in event blocks
extern std::atomic<LONG> StartedManagerCount;

}  // namespace kx
