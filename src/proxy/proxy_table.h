// The process-wide table of live proxies: a doubly linked list with one built-in cursor, in
// the order the proxies were built. Every operation, lookups included, moves the cursor, so
// all of them run under ProxyTableLock().
#pragma once

#include <objbase.h>

#include "proxy/recursive_lock.h"

namespace kx {

struct ProxyEntry {
    DWORD objectId;
    IUnknown* proxy;
    DWORD typeCode;
    // The proxy's local count, so the factory can take a reference only while it is not 0.
    volatile LONG* refCount;
    // Rises with every entry appended, so a walk that lets go of the lock finds its place again.
    ULONGLONG order = 0;
};

class ProxyTable {
  public:
    struct Node {
        ProxyEntry* entry;
        Node* next;
        Node* prev;
    };

    // Constant-initialised: the table exists before any constructor of the module runs.
    constexpr ProxyTable() = default;

    void Append(ProxyEntry* entry);  // a node that cannot be allocated is silently dropped
    void Reset() { cursor_ = head_; }
    ProxyEntry* Current() const { return cursor_ ? cursor_->entry : nullptr; }
    void Next() {
        if (cursor_) cursor_ = cursor_->next;
    }
    bool AtEnd() const { return cursor_ == nullptr; }
    ProxyEntry* RemoveCurrent();  // the cursor moves to the removed node's successor
    // Frees the nodes, not the entries or proxies; only the first call does anything.
    void Clear();

    DWORD count() const { return count_; }
    Node* head() const { return head_; }
    Node* tail() const { return tail_; }
    Node* cursor() const { return cursor_; }

  private:
    Node* cursor_ = nullptr;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    DWORD count_ = 0;
    bool cleared_ = false;
};

ProxyTable& TheProxyTable();
RecursiveLock& ProxyTableLock();

// Each of these takes the lock itself; callers that combine them hold it around the whole.
ProxyEntry* FindProxyEntry(DWORD objectId);
DWORD ObjectIdFromProxy(const void* proxy);  // 0 for null or anything not a live proxy
void RegisterProxy(DWORD objectId, IUnknown* proxy, REFIID iid, volatile LONG* refCount);
BOOL UnregisterProxy(DWORD objectId, const void* proxy);

// The module's static teardown, after the detach.
void ClearProxyTable();

}  // namespace kx
