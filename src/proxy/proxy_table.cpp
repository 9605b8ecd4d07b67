#include "proxy/proxy_table.h"

#include <new>

#include "proxy/interface_table.h"

namespace kx {
namespace {

ProxyTable proxyTable;

// Built in static storage at first use and ended by the module's static teardown: a C++ static
// would be destroyed before the detach of a process that exits, and the unload sweep still
// needs it then; and a lock that needs no allocation cannot fail the load.
alignas(RecursiveLock) unsigned char tableLockStorage[sizeof(RecursiveLock)];
enum : LONG { kLockAbsent, kLockBeingBuilt, kLockBuilt };
volatile LONG tableLockState = kLockAbsent;

RecursiveLock* TableLockInStorage() {
    return reinterpret_cast<RecursiveLock*>(tableLockStorage);
}

ULONGLONG lastOrder = 0;  // under the table's lock

}  // namespace

ProxyTable& TheProxyTable() {
    return proxyTable;
}

RecursiveLock& ProxyTableLock() {
    while (InterlockedCompareExchange(&tableLockState, kLockBuilt, kLockBuilt) != kLockBuilt) {
        if (InterlockedCompareExchange(&tableLockState, kLockBeingBuilt, kLockAbsent) ==
            kLockAbsent) {
            new (tableLockStorage) RecursiveLock;
            InterlockedExchange(&tableLockState, kLockBuilt);
        } else {
            Sleep(0);  // another thread is building it: a matter of instructions
        }
    }
    return *TableLockInStorage();
}

void ProxyTable::Append(ProxyEntry* entry) {
    Node* node = nullptr;
    if (byId_.Reserve(count_ + 1) && byProxy_.Reserve(count_ + 1)) {
        node = new (std::nothrow) Node{entry, nullptr, nullptr, {}, {}};
    }
    if (!node) {
        if (count_ == 0) ReleaseIndexes();
        return;
    }
    if (!head_) {
        head_ = tail_ = node;
    } else {
        Node* last = tail_;
        while (last->next) last = last->next;
        last->next = node;
        node->prev = last;
        tail_ = node;
    }
    byId_.Add(node);
    byProxy_.Add(node);
    ++count_;
}

ProxyEntry* ProxyTable::RemoveCurrent() {
    Node* node = cursor_;
    if (!node) return nullptr;
    (node->prev ? node->prev->next : head_) = node->next;
    (node->next ? node->next->prev : tail_) = node->prev;
    cursor_ = node->next;
    byId_.Remove(node);
    byProxy_.Remove(node);
    ProxyEntry* entry = node->entry;
    delete node;
    if (--count_ == 0) {
        cursor_ = head_ = tail_ = nullptr;
        ReleaseIndexes();  // an empty table holds no memory
    }
    return entry;
}

void ProxyTable::Clear() {
    if (cleared_) return;
    cleared_ = true;
    for (Node* node = head_; node;) {
        Node* next = node->next;
        delete node;
        node = next;
    }
    cursor_ = head_ = tail_ = nullptr;
    count_ = 0;
    ReleaseIndexes();
}

void ProxyTable::ReleaseIndexes() {
    byId_.Release();
    byProxy_.Release();
}

namespace {
bool AnyEntry(const ProxyEntry&) {
    return true;
}
}  // namespace

ProxyEntry* FindProxyEntry(DWORD objectId) {
    LockHold hold(ProxyTableLock());
    return proxyTable.SeekObjectId(objectId, AnyEntry);
}

DWORD ObjectIdFromProxy(const void* proxy) {
    LockHold hold(ProxyTableLock());
    ProxyEntry* entry = proxyTable.SeekProxy(proxy, AnyEntry);
    return entry ? entry->objectId : 0;
}

void RegisterProxy(DWORD objectId, IUnknown* proxy, REFIID iid, volatile LONG* refCount) {
    ProxyEntry* entry =
        new (std::nothrow) ProxyEntry{objectId, proxy, TypeCodeFromIid(iid), refCount};
    if (!entry) return;
    LockHold hold(ProxyTableLock());
    entry->order = ++lastOrder;
    DWORD before = proxyTable.count();
    proxyTable.Append(entry);
    if (proxyTable.count() == before) delete entry;  // no node: the proxy lives untabled
}

BOOL UnregisterProxy(DWORD objectId, const void* proxy) {
    LockHold hold(ProxyTableLock());
    auto sameId = [objectId](const ProxyEntry& entry) { return entry.objectId == objectId; };
    if (!proxyTable.SeekProxy(proxy, sameId)) return FALSE;
    delete proxyTable.RemoveCurrent();
    return TRUE;
}

void ClearProxyTable() {
    {
        LockHold hold(ProxyTableLock());
        proxyTable.Clear();
    }
    // A use after this waits until the lock is gone, then builds it again.
    if (InterlockedCompareExchange(&tableLockState, kLockBeingBuilt, kLockBuilt) == kLockBuilt) {
        TableLockInStorage()->~RecursiveLock();
        InterlockedExchange(&tableLockState, kLockAbsent);
    }
}

}  // namespace kx
