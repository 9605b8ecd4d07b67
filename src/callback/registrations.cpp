// The registration table: entries whose index is the client's cookie and the driver's address
// for events. Each entry is a block of its own that never moves, so a callback that runs
// without the mutex (Unregister's, the worker's) keeps a valid entry while another thread grows
// the table; only the array of entry pointers is replaced.
#include "callback/callback_manager.h"

#include <string.h>

#include "callback/mutex_hold.h"
#include "transport/global_buffer.h"
#include "transport/wire_call.h"

namespace kx {

HRESULT CCallbackManagerProxy::GrowTable(DWORD added) {
    const DWORD grown = capacity_ + added;
    auto** table =
        static_cast<CallbackEntry**>(GlobalBuffer::AllocateBlock(grown * sizeof(CallbackEntry*)));
    bool complete = table != nullptr;
    for (DWORD i = capacity_; complete && i < grown; ++i) {
        table[i] = static_cast<CallbackEntry*>(GlobalBuffer::AllocateBlock(sizeof(CallbackEntry)));
        complete = table[i] != nullptr;
    }
    if (!complete) {
        if (table) {
            for (DWORD i = capacity_; i < grown; ++i) GlobalBuffer::FreeBlock(table[i]);
            GlobalBuffer::FreeBlock(table);
        }
        return E_OUTOFMEMORY;
    }
    if (capacity_) memcpy(table, entries_, capacity_ * sizeof(CallbackEntry*));
    GlobalBuffer::FreeBlock(entries_);
    entries_ = table;
    capacity_ = grown;
    return S_OK;
}

void CCallbackManagerProxy::ReleaseTable() {
    for (DWORD i = 0; i < capacity_; ++i) {
        GlobalBuffer::FreeBlock(entries_[i]->context);
        GlobalBuffer::FreeBlock(entries_[i]);
    }
    GlobalBuffer::FreeBlock(entries_);
    entries_ = nullptr;
    capacity_ = 0;
}

HRESULT CCallbackManagerProxy::AllocEntry(DWORD* index) {
    DWORD taken = nextFree_;
    DWORD looked = 0;
    for (; looked < capacity_ && entries_[taken]->inUse; ++looked) taken = (taken + 1) % capacity_;
    if (looked < capacity_) {
        nextFree_ = (taken + 1) % capacity_;
    } else {
        taken = capacity_;
        HRESULT hr = GrowTable();
        if (FAILED(hr)) return hr;
        nextFree_ = taken + 1;
    }
    CallbackEntry* entry = entries_[taken];  // free entries are cleared, new ones zero-filled
    entry->inUse = 1;
    entry->mark = 1;
    entry->active = 1;
    entry->settled = 0;
    *index = taken;
    return S_OK;
}

void CCallbackManagerProxy::FreeEntry(DWORD index) {
    CallbackEntry* entry = entries_[index];
    if (entry->callback) entry->callback(KX_CALLBACK_UNREGISTER, entry, entry->context);
    GlobalBuffer::FreeBlock(entry->context);
    memset(entry, 0, sizeof *entry);
}

HRESULT STDMETHODCALLTYPE CCallbackManagerProxy::Register(DWORD sourceObjectId, DWORD user0,
                                                          DWORD user2, DWORD user1, DWORD* cookie,
                                                          const IID* sourceIid,
                                                          CallbackProc callback,
                                                          DWORD contextSize) {
    if (!cookie || !sourceIid) return E_POINTER;
    // A registration without a worker would never see an event.
    HRESULT hr = Start();
    if (FAILED(hr)) return hr;
    DWORD index;
    {
        MutexHold hold(mutex_);
        hr = AllocEntry(&index);
        if (FAILED(hr)) return hr;
    }
    void* context = GlobalBuffer::AllocateBlock(contextSize);
    if (!context) {
        MutexHold hold(mutex_);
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
        Call(target(), kRegisterMethod, InIid(*sourceIid), CountedBytesIn(contextSize, context),
             In(sourceObjectId), In(index), Zeros<4>(), TakeU32(&provisional.registrationId));
    provisional.active = 1;
    {
        MutexHold hold(mutex_);
        CallbackEntry* entry = entries_[index];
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
        MutexHold hold(mutex_);
        if (cookie >= capacity_ || !entries_[cookie]->inUse) return E_FAIL;
        entry = entries_[cookie];
        registrationId = entry->registrationId;
        entry->settled = 0;
    }
    // No new event reaches the entry now; one whose callback is running is waited for.
    AwaitDispatchOf(cookie);
    HRESULT result = hDevice() != INVALID_HANDLE_VALUE
                         ? Call(target(), kUnregisterMethod, In(registrationId), Unread<4>())
                         : E_FAIL;
    // settled is 0, so no reclaim pass frees the entry meanwhile.
    if (entry->callback) entry->callback(KX_CALLBACK_UNREGISTER, entry, entry->context);
    {
        MutexHold hold(mutex_);
        entry->settled = 1;
        entry->active = 0;
    }
    return result;
}

void CCallbackManagerProxy::ReclaimEntries() {
    MutexHold hold(mutex_);
    // A reason-1 call may register and so grow the table: the capacity and the array are read
    // again at every step.
    for (DWORD i = 0; i < capacity_; ++i) {
        CallbackEntry* entry = entries_[i];
        if (!entry->inUse) continue;
        entry->mark = 0;
        if (!entry->active && entry->settled) FreeEntry(i);
    }
}

void CCallbackManagerProxy::MarkEntries() {
    MutexHold hold(mutex_);
    for (DWORD i = 0; i < capacity_; ++i) {
        if (entries_[i]->inUse) entries_[i]->mark = 1;
    }
}

}  // namespace kx
