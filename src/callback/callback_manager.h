// CCallbackManagerProxy: the process-wide ICallbackManager proxy. Unlike the other proxies it
// has logic of its own: a table of client callbacks and a worker thread that fetches event
// blocks from the driver and hands each event to its callback.
//
// The object is {ICallbackManager vtable, ICallbackManagerKeepAlive vtable, fields}: the
// keep-alive interface is the object's second word.
#pragma once

#include <kestrix/kestrix.h>

#include "proxy/proxy_factory.h"
#include "proxy/recursive_lock.h"

namespace kx {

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
    volatile LONG* ReferenceCount() { return &refCount; }
    static void DestroyUninitialized(CCallbackManagerProxy* proxy) { proxy->DeletingDestructor(1); }

    // AddRef, unless the count already reached 0: the object is then being destroyed.
    bool AddRefIfAlive();

    // Used by the worker (registration table).
    CallbackEntry* CanDispatch(DWORD cookie);  // the entry to deliver to, or null
    void ReclaimEntries();
    void MarkEntries();

  private:
    ~CCallbackManagerProxy();

    static constexpr DWORD kInitialEntries = 4;
    static constexpr DWORD kTableGrowth = 2;

    // The registration table; the caller holds the mutex (or, for ReleaseTable, the object
    // is being destroyed).
    HRESULT AllocEntry(DWORD* index);
    HRESULT GrowTable(DWORD added = kTableGrowth);
    void FreeEntry(DWORD index);
    void ReleaseTable();

    HRESULT SendControl(DWORD method);
    void JoinWorker();

  public:
    volatile LONG refCount = 1;
    // Entries stay where they are while the table grows: a callback that runs without the
    // mutex keeps a valid entry. entries[i] is the entry of cookie i.
    CallbackEntry** entries = nullptr;
    DWORD nextFree = 1;
    DWORD capacity = 0;
    HANDLE mutex;
    DWORD objectId;
    IID iid;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    DWORD started = 0;
    HANDLE hDevice = INVALID_HANDLE_VALUE;
    DWORD keepAlive = 0;
    // Held by the one thread that is starting the manager (see Start).
    volatile LONG starting = 0;
    // Held by the worker around each event's callback, so Unregister can wait for a call
    // already under way: once it returns, the client may free what its callback uses.
    RecursiveLock dispatching;
};

// The process-wide state. CallbackManagerInstance holds no reference of its own; it and the
// creation of a manager are serialised by the proxy table's lock (see GetCallbackManager).
constexpr WORD kUnknownManagerId = 0xFFFF;
extern CCallbackManagerProxy* CallbackManagerInstance;
extern WORD CallbackManagerId;  // low 16 bits of the driver's id; also checked in event blocks
extern volatile LONG StartedManagerCount;

}  // namespace kx
