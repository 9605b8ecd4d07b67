// Register, Unregister and the reclaim pass over the registration table (entry_table.h):
// entries whose index is the client's cookie and the driver's address for events. An entry
// whose events may be delivered is flagged ready; the worker reads that flag, not the mutex.
#include "callback/callback_manager.h"

#include <string.h>

#include "callback/mutex_hold.h"
#include "transport/global_buffer.h"
#include "transport/wire_call.h"

namespace kx {

namespace {

bool IsDispatchable(const CallbackEntry& entry) {
    return entry.inUse && entry.settled && entry.active && entry.callback &&
           entry.registrationId != 0;
}

}  // namespace

HRESULT CCallbackManagerProxy::CreateTable() {
    HRESULT hr = table_.Grow(kInitialEntries);
    if (FAILED(hr)) return hr;
    table_.at(0)->inUse = 1;  // cookie 0 is never used
    table_.SetInUse(0, true);
    return S_OK;
}

// The first free entry from nextFree_ on, going round; when there is none the table grows,
// without looking at its entries again.
HRESULT CCallbackManagerProxy::AllocEntry(DWORD* index) {
    DWORD taken;
    if (table_.FindFree(nextFree_, &taken)) {
        nextFree_ = (taken + 1) % table_.capacity();
    } else {
        taken = table_.capacity();
        HRESULT hr = table_.Grow(kTableGrowth);
        if (FAILED(hr)) return hr;
        nextFree_ = taken + 1;
    }
    table_.SetInUse(taken, true);
    CallbackEntry* entry = table_.at(taken);  // free entries are cleared, new ones zero-filled
    entry->inUse = 1;
    entry->mark = 1;
    entry->active = 1;
    entry->settled = 0;
    *index = taken;
    return S_OK;
}

void CCallbackManagerProxy::FreeEntry(DWORD index) {
    CallbackEntry* entry = table_.at(index);
    if (entry->callback) entry->callback(KX_CALLBACK_UNREGISTER, entry, entry->context);
    GlobalBuffer::FreeBlock(entry->context);
    memset(entry, 0, sizeof *entry);
    table_.SetInUse(index, false);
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
        Call(target(), KxManagerRegister, InIid(*sourceIid), CountedBytesIn(contextSize, context),
             In(sourceObjectId), In(index), Zeros<4>(), TakeU32(&provisional.registrationId));
    provisional.active = 1;
    {
        MutexHold hold(mutex_);
        CallbackEntry* entry = table_.at(index);
        const bool unregisteredMeanwhile = entry->active == 0;
        *entry = provisional;
        if (FAILED(result) || unregisteredMeanwhile) {
            // Stored first so the release reaches the client's callback and the context block.
            FreeEntry(index);
            // A registration the driver refused leaves nothing, not even a cookie.
            if (FAILED(result)) return result;
            result = E_FAIL;
        } else if (IsDispatchable(*entry)) {
            table_.SetReady(index, true);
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
        if (cookie >= table_.capacity() || !table_.at(cookie)->inUse) return E_FAIL;
        entry = table_.at(cookie);
        registrationId = entry->registrationId;
        entry->settled = 0;
        table_.SetReady(cookie, false);
    }
    // No new event reaches the entry now; one whose callback is running is waited for.
    AwaitDispatchOf(cookie);
    HRESULT result = hDevice() != INVALID_HANDLE_VALUE
                         ? Call(target(), KxManagerUnregister, In(registrationId), Unread<4>())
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

// An entry freed here sees mark 0 in its reason-1 call, which may register and so change the
// table: what is in use past it is looked up afresh.
void CCallbackManagerProxy::ReclaimEntries() {
    MutexHold hold(mutex_);
    table_.ForEachInUse([this](DWORD index, CallbackEntry* entry) {
        entry->mark = 0;
        if (entry->active || !entry->settled) {
            entry->mark = 1;
            return false;
        }
        FreeEntry(index);
        return true;
    });
}

}  // namespace kx
