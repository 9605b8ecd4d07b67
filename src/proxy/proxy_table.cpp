#include "proxy/proxy_table.h"

#include <atomic>
#include <cstddef>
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
std::atomic<LONG> tableLockState{kLockAbsent};

RecursiveLock* TableLockInStorage() {
    return reinterpret_cast<RecursiveLock*>(tableLockStorage);
}

ULONGLONG lastOrder = 0;  // under the table's lock

}  // namespace

ProxyTable& TheProxyTable() {
    return proxyTable;
}

// Every table operation comes here first: once built, a plain load, which leaves the state's
// cache line shared among the threads that read it.
RecursiveLock& ProxyTableLock() {
    while (tableLockState.load(std::memory_order_acquire) != kLockBuilt) {
        LONG absent = kLockAbsent;
        if (tableLockState.compare_exchange_strong(absent, kLockBeingBuilt,
                                                   std::memory_order_acquire)) {
            new (tableLockStorage) RecursiveLock;
            tableLockState.store(kLockBuilt, std::memory_order_release);
        } else {
            Sleep(0);  // another thread is building it: a matter of instructions
        }
    }
    return *TableLockInStorage();
}

void ProxyTable::Append(ProxyEntry* entry) {
    Node* node = nullptr;
    if (byId_.Reserve(count_ + 1) && byProxy_.Reserve(count_ + 1)) {
        node = new (std::nothrow) Node{entry, nullptr, nullptr, {}, {}, false};
    }
    if (!node) {
        if (count_ == 0) ReleaseIndexes();
        return;
    }
    Link(node);
}

bool ProxyTable::AppendNode(Node* node) {
    if (!byId_.Reserve(count_ + 1) || !byProxy_.Reserve(count_ + 1)) {
        if (count_ == 0) ReleaseIndexes();
        return false;
    }
    Link(node);
    return true;
}

void ProxyTable::Link(Node* node) {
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
    if (!node->embedded) delete node;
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
        if (!node->embedded) delete node;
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

DWORD ObjectIdFromProxy(const void* proxy, DWORD connection) {
    LockHold hold(ProxyTableLock());
    ProxyEntry* entry = proxyTable.SeekProxy(proxy, AnyEntry);
    return entry && SameConnection(entry->connection, connection) ? entry->objectId : 0;
}

namespace {

// A registered proxy's entry and node, in one block allocated and freed outside the lock.
struct EntryNode {
    ProxyEntry entry;
    ProxyNode node;
};

EntryNode* BlockOf(ProxyEntry* entry) {
    return reinterpret_cast<EntryNode*>(reinterpret_cast<BYTE*>(entry) -
                                        offsetof(EntryNode, entry));
}

}  // namespace

ProxyEntry* NewProxyEntry(DWORD objectId, IUnknown* proxy, REFIID iid, volatile LONG* refCount,
                          DWORD connection) {
    auto* block = new (std::nothrow)
        EntryNode{{objectId, proxy, TypeCodeFromIid(iid), refCount, connection}, {}};
    if (!block) return nullptr;
    block->node.entry = &block->entry;
    block->node.embedded = true;
    return &block->entry;
}

bool EnterProxyEntry(ProxyEntry* entry) {
    entry->order = ++lastOrder;
    return proxyTable.AppendNode(&BlockOf(entry)->node);
}

void FreeProxyEntry(ProxyEntry* entry) {
    delete BlockOf(entry);
}

void RegisterProxy(DWORD objectId, IUnknown* proxy, REFIID iid, volatile LONG* refCount,
                   DWORD connection) {
    ProxyEntry* entry = NewProxyEntry(objectId, proxy, iid, refCount, connection);
    if (!entry) return;
    bool entered;
    {
        LockHold hold(ProxyTableLock());
        entered = EnterProxyEntry(entry);
    }
    if (!entered) FreeProxyEntry(entry);  // no room in the indexes: the proxy lives untabled
}

BOOL UnregisterProxy(DWORD objectId, const void* proxy) {
    ProxyEntry* entry;
    {
        LockHold hold(ProxyTableLock());
        auto sameId = [objectId](const ProxyEntry& e) { return e.objectId == objectId; };
        if (!proxyTable.SeekProxy(proxy, sameId)) return FALSE;
        entry = proxyTable.RemoveCurrent();
    }
    FreeProxyEntry(entry);
    return TRUE;
}

void ClearProxyTable() {
    {
        LockHold hold(ProxyTableLock());
        proxyTable.Clear();
    }
    // A use after this waits until the lock is gone, then builds it again.
    LONG built = kLockBuilt;
    if (tableLockState.compare_exchange_strong(built, kLockBeingBuilt, std::memory_order_acquire)) {
        TableLockInStorage()->~RecursiveLock();
        tableLockState.store(kLockAbsent, std::memory_order_release);
    }
}

}  // namespace kx
