// The table of live proxies: a doubly linked list with one built-in cursor, in the order the
// proxies were built. Every operation, lookups included, moves the cursor, so all of them run
// under the table's lock. The process keeps its proxies in shards of such tables by object id
// (below).
#pragma once

#include <objbase.h>

#include <atomic>

#include "proxy/object_count.h"
#include "proxy/proxy_table_index.h"
#include "proxy/recursive_lock.h"

namespace kx {

struct ProxyEntry {
    DWORD objectId;
    IUnknown* proxy;
    DWORD typeCode;
    // The proxy's local count, so the factory can take a reference only while it is not 0.
    volatile LONG* refCount;
    // The driver instance the id came from (transport/connection.h): ids of another instance
    // name other objects.
    DWORD connection = 0;
    // Rises with every entry appended, so a walk that lets go of the lock finds its place again.
    ULONGLONG order = 0;
};

struct ProxyNode {
    ProxyEntry* entry;
    ProxyNode* next;
    ProxyNode* prev;
    KeyLinks<ProxyNode> sameId;
    KeyLinks<ProxyNode> sameProxy;
    // Allocated with its entry by RegisterProxy, which frees both: the list does not free it.
    bool embedded;
};

// The list is the order; two indexes, by object id and by proxy pointer, only find its nodes,
// so no operation costs more with many live proxies than with few.
class ProxyTable {
  public:
    using Node = ProxyNode;

    // Constant-initialised: the table exists before any constructor of the module runs.
    constexpr ProxyTable() = default;

    void Append(ProxyEntry* entry);  // a node that cannot be allocated is silently dropped
    // Appends an embedded node its owner allocated; false when the indexes have no room.
    bool AppendNode(Node* node);
    void Reset() { cursor_ = head_; }
    ProxyEntry* Current() const { return cursor_ ? cursor_->entry : nullptr; }
    void Next() {
        if (cursor_) cursor_ = cursor_->next;
    }
    bool AtEnd() const { return cursor_ == nullptr; }
    ProxyEntry* RemoveCurrent();  // the cursor moves to the removed node's successor
    // Frees the nodes, not the entries or proxies; only the first call does anything.
    void Clear();
    bool cleared() const { return cleared_; }

    // Each leaves the cursor where a walk from Reset to the first entry of that object id (or
    // proxy) that accept(entry) takes would stop: on it, or past the end when there is none.
    template <class Accept>
    ProxyEntry* SeekObjectId(DWORD objectId, Accept accept) {
        return Seek<IdIndex>(byId_.First(objectId), accept);
    }
    template <class Accept>
    ProxyEntry* SeekProxy(const void* proxy, Accept accept) {
        return Seek<ProxyIndex>(byProxy_.First(reinterpret_cast<UINT_PTR>(proxy)), accept);
    }
    // Leaves the cursor on the first entry appended after `order`, or past the end. Orders rise
    // along the list, so a walk that seeks the orders in turn costs one step each: it goes on
    // from the cursor while nothing else moved it back.
    ProxyEntry* SeekAfter(ULONGLONG order);

    // Written under the table's lock, and read without it by a walk that passes over empty
    // shards: such a look sees the table as it stood at some moment, as a locked one would.
    DWORD count() const { return count_.load(std::memory_order_relaxed); }
    // Tells valgrind's drd, which runs the tests, that the count is read without the lock.
    void MarkCountAtomic();
    Node* head() const { return head_; }
    Node* tail() const { return tail_; }
    Node* cursor() const { return cursor_; }

  private:
    struct ById {
        static UINT_PTR Of(const Node* node) { return node->entry->objectId; }
        static KeyLinks<Node>& Links(Node* node) { return node->sameId; }
    };
    struct ByProxy {
        static UINT_PTR Of(const Node* node) {
            return reinterpret_cast<UINT_PTR>(node->entry->proxy);
        }
        static KeyLinks<Node>& Links(Node* node) { return node->sameProxy; }
    };

    using IdIndex = NodeIndex<Node, ById>;
    using ProxyIndex = NodeIndex<Node, ByProxy>;

    // first and the nodes after it on the same key are in list order.
    template <class Index, class Accept>
    ProxyEntry* Seek(Node* first, Accept& accept) {
        for (Node* node = first; node; node = Index::Next(node)) {
            if (accept(*node->entry)) {
                cursor_ = node;
                return node->entry;
            }
        }
        cursor_ = nullptr;
        return nullptr;
    }
    void Link(Node* node);
    void SetCount(DWORD count) { count_.store(count, std::memory_order_relaxed); }
    void ReleaseIndexes();

    Node* cursor_ = nullptr;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    std::atomic<DWORD> count_{0};
    bool cleared_ = false;
    IdIndex byId_;
    ProxyIndex byProxy_;
};

// The process's proxies, in shards by object id, each a table under a lock of its own, so that
// threads working on different objects do not wait for one another. All of one id is in one
// shard: its entries in build order, the factory's lookup and reuse, its proxies'
// unregistering. An entry's order is a reading of the monotonic clock, unique across shards,
// so a walk over all of them can follow the build order.
constexpr DWORD kProxyShards = 128;

struct ProxyShard {
    RecursiveLock& lock;
    ProxyTable& table;
};
ProxyShard ShardOf(DWORD objectId);
ProxyShard ShardAt(DWORD index);  // index below kProxyShards

// Runs visit(table) on every shard that holds entries, in turn, each under its lock, until one
// answers true; answers whether one did.
template <class Visit>
bool AnyShard(Visit visit) {
    for (DWORD i = 0; i < kProxyShards; ++i) {
        ProxyShard shard = ShardAt(i);
        if (shard.table.count() == 0) continue;
        LockHold hold(shard.lock);
        if (visit(shard.table)) return true;
    }
    return false;
}

DWORD ShardIndexOf(DWORD objectId);
ObjectCounts& ShardCounts(DWORD index);  // the object counts kept with the shard

DWORD ProxyCount();      // all shards' entries
void BuildShardLocks();  // now, ahead of a use that must not allocate

// Each of these takes its shard's lock itself; callers that combine them hold the lock of the
// id's shard around the whole.
ProxyEntry* FindProxyEntry(DWORD objectId);
// A copy of the entry of a proxy pointer, read under its shard's lock: a proxy has one entry,
// which may go as soon as the lock does. False for null or anything not a live proxy.
bool CopyEntryOfProxy(const void* proxy, ProxyEntry* copy);
DWORD ObjectIdFromProxy(const void* proxy);  // 0 for null or anything not a live proxy
// The same for an argument of a call to the driver instance `connection`: 0 too for a proxy of
// another instance, whose id names another object there.
DWORD ObjectIdFromProxy(const void* proxy, DWORD connection);

// Connection 0 is an id yielded without a handle, which only a proxy made by hand (a test's)
// has: it stands for any instance.
inline bool SameConnection(DWORD a, DWORD b) {
    return a == b || a == 0 || b == 0;
}
void RegisterProxy(DWORD objectId, IUnknown* proxy, REFIID iid, volatile LONG* refCount,
                   DWORD connection = 0);
BOOL UnregisterProxy(DWORD objectId, const void* proxy);

// RegisterProxy in steps, so that a caller holding the lock for more allocates nothing under
// it: the entry made (null when it cannot be), entered with its id's shard lock held (false: no
// room, the proxy lives untabled), and freed when it was not entered.
ProxyEntry* NewProxyEntry(DWORD objectId, IUnknown* proxy, REFIID iid, volatile LONG* refCount,
                          DWORD connection);
bool EnterProxyEntry(ProxyEntry* entry);
void FreeProxyEntry(ProxyEntry* entry);

// The module's static teardown, after the detach.
void ClearProxyTable();

}  // namespace kx
