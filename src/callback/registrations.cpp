// The registration table: entries whose index is the client's cookie and the driver's address
// for events. Each entry is a block of its own that never moves, so a callback that runs
// without the mutex (Unregister's, the worker's) keeps a valid entry while another thread grows
// the table; only the array of entry pointers is replaced.
#include "callback/callback_manager.h"

#include <string.h>

#include "callback/mutex_hold.h"
#include "transport/wire_call.h"

namespace kx {
namespace {

enum RegistrationMethod : DWORD { kRegisterMethod = 0, kUnregisterMethod = 1 };

void* AllocBlock(SIZE_T bytes) {
    return GlobalLock(GlobalAlloc(GMEM_ZEROINIT, bytes));
}

void FreeBlock(void* block) {
    if (block) GlobalFree(GlobalHandle(block));
}

}  // namespace

HRESULT CCallbackManagerProxy::GrowTable(DWORD added) {
    const DWORD grown = capacity + added;
    auto** table = static_cast<CallbackEntry**>(AllocBlock(grown * sizeof(CallbackEntry*)));
    bool complete = table != nullptr;
    for (DWORD i = capacity; complete && i < grown; ++i) {
        table[i] = static_cast<CallbackEntry*>(AllocBlock(sizeof(CallbackEntry)));
        complete = table[i] != nullptr;
    }
    if (!complete) {
        if (table) {
            for (DWORD i = capacity; i < grown; ++i) FreeBlock(table[i]);
            FreeBlock(table);
        }
        return E_OUTOFMEMORY;
    }
    if (capacity) memcpy(table, entries, capacity * sizeof(CallbackEntry*));
    FreeBlock(entries);
    entries = table;
    capacity = grown;
    return S_OK;
}

void CCallbackManagerProxy::ReleaseTable() {
    for (DWORD i = 0; i < capacity; ++i) {
        FreeBlock(entries[i]->context);
        FreeBlock(entries[i]);
    }
    FreeBlock(entries);
    entries = nullptr;
    capacity = 0;
}

HRESULT CCallbackManagerProxy::AllocEntry(DWORD* index) {
    DWORD taken = nextFree;
    DWORD looked = 0;
    for (; looked < capacity && entries[taken]->inUse; ++looked) taken = (taken + 1) % capacity;
    if (looked < capacity) {
        nextFree = (taken + 1) % capacity;
    } else {
        taken = capacity;
        HRESULT hr = GrowTable();
        if (FAILED(hr)) return hr;
        nextFree = taken + 1;
    }
    CallbackEntry* entry = entries[taken];  // free entries are cleared, new ones zero-filled
    entry->inUse = 1;
    entry->mark = 1;
    entry->active = 1;
    entry->settled = 0;
    *index = taken;
    return S_OK;
}

void CCallbackManagerProxy::FreeEntry(DWORD index) {
    CallbackEntry* entry = entries[index];
    if (entry->callback) entry->callback(KX_CALLBACK_UNREGISTER, entry, entry->context);
    FreeBlock(entry->context);
    memset(entry, 0, sizeof *entry);
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Register(DWORD sourceObjectId, DWORD user0,
                                                          DWORD user2, DWORD user1, DWORD* cookie,
                                                          const IID* sourceIid,
                                                          CallbackProc callback,
                                                          DWORD contextSize) {
    if (!cookie || !sourceIid) return E_POINTER;
    if (!started) Start();  // its result is not the registration's
    DWORD index;
    {
        MutexHold hold(mutex);
        HRESULT hr = AllocEntry(&index);
        if (FAILED(hr)) return hr;
    }
    void* context = AllocBlock(contextSize);
    if (!context) {
        MutexHold hold(mutex);
        FreeEntry(index);  // nothing but its flags yet: no callback is called
        return E_OUTOFMEMORY;
    }

    // The client sees, and may change, a copy until the driver has the registration.
    CallbackEntry provisional = {};
    provisional.user0 = user0;
    provisional.user1 = user1;
    provisional.user2 = user2;
    provisional.callback = callback;
    provisional.context = context;
    provisional.contextSize = contextSize;
    provisional.mark = 1;
    provisional.inUse = 1;
    provisional.settled = 1;
    if (callback) callback(KX_CALLBACK_REGISTER, &provisional, context);

    HRESULT result =
        Call(Target{hDevice, KxWireCallbackManager, objectId}, kRegisterMethod, InIid(*sourceIid),
             CountedBytesIn(contextSize, context), In(sourceObjectId), In(index), Zeros<4>(),
             TakeU32(&provisional.registrationId));
    provisional.active = 1;
    {
        MutexHold hold(mutex);
        CallbackEntry* entry = entries[index];
        const bool unregisteredMeanwhile = entry->active == 0;
        *entry = provisional;
        if (unregisteredMeanwhile) {
            // Stored first so the release reaches the client's callback and the context block.
            FreeEntry(index);
            result = E_FAIL;
        }
    }
    *cookie = index;
    return result;
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Unregister(DWORD cookie) {
    if (cookie == 0) return S_OK;
    CallbackEntry* entry;
    DWORD registrationId;
    {
        MutexHold hold(mutex);
        if (cookie >= capacity || !entries[cookie]->inUse) return E_FAIL;
        entry = entries[cookie];
        registrationId = entry->registrationId;
        entry->settled = 0;
    }
    // No new event reaches the entry now; one whose callback is running is waited for. On
    // the worker itself (a callback unregistering) the lock is its own and passes.
    { LockHold callDone(dispatching); }
    HRESULT result = hDevice != INVALID_HANDLE_VALUE
                         ? Call(Target{hDevice, KxWireCallbackManager, objectId}, kUnregisterMethod,
                                In(registrationId), Unread<4>())
                         : E_FAIL;
    // settled is 0, so no reclaim pass frees the entry meanwhile.
    if (entry->callback) entry->callback(KX_CALLBACK_UNREGISTER, entry, entry->context);
    {
        MutexHold hold(mutex);
        entry->settled = 1;
        entry->active = 0;
    }
    return result;
}

CallbackEntry* CCallbackManagerProxy::CanDispatch(DWORD cookie) {
    MutexHold hold(mutex);
    if (cookie >= capacity) return nullptr;
    CallbackEntry* entry = entries[cookie];
    const bool registered = entry->inUse && entry->settled && entry->active;
    return registered && entry->callback && entry->registrationId != 0 ? entry : nullptr;
}

void CCallbackManagerProxy::ReclaimEntries() {
    MutexHold hold(mutex);
    // A reason-1 call may register and so grow the table: capacity and the array are read
    // again at every step.
    for (DWORD i = 0; i < capacity; ++i) {
        CallbackEntry* entry = entries[i];
        if (!entry->inUse) continue;
        entry->mark = 0;
        if (!entry->active && entry->settled) FreeEntry(i);
    }
}

void CCallbackManagerProxy::MarkEntries() {
    MutexHold hold(mutex);
    for (DWORD i = 0; i < capacity; ++i) {
        if (entries[i]->inUse) entries[i]->mark = 1;
    }
}

}  // namespace kx
