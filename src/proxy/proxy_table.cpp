#include "proxy/proxy_table.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "callback/race_annotations.h"
#include "proxy/interface_table.h"
#include "proxy/static_lock.h"

namespace kx {
namespace {

// A registered proxy's entry and node, in one block allocated outside the lock.
struct EntryNode {
    ProxyEntry entry;
    ProxyNode node;
};

EntryNode* BlockOf(ProxyEntry* entry) {
    return reinterpret_cast<EntryNode*>(reinterpret_cast<BYTE*>(entry) -
                                        offsetof(EntryNode, entry));
}

// Each on cache lines of its own: threads on different shards share nothing.
struct alignas(64) Shard {
    LockStorage lock;
    ProxyTable table;
    ULONGLONG lastOrder = 0;  // under the lock
    ObjectCounts counts;
    // The block of an entry removed, kept for the next entry its thread makes in the shard:
    // the allocator's free of a block in a burst of final Releases costs more than the rest of
    // the removal. Only the thread that kept it takes it, as from an allocator's thread cache: a
    // block that moves between threads costs its lines. Kept under the lock, taken without it.
    std::atomic<EntryNode*> spare{nullptr};
    std::atomic<DWORD> spareKeeper{0};  // the thread id
};
Shard shards[kProxyShards];

// Plain loads first, so a shard without a spare of this thread's costs no locked operation.
EntryNode* TakeSpareBlock(Shard& shard) {
    if (!shard.spare.load(std::memory_order_relaxed) ||
        shard.spareKeeper.load(std::memory_order_relaxed) != GetCurrentThreadId()) {
        return nullptr;
    }
    return shard.spare.exchange(nullptr, std::memory_order_acquire);
}

// Under the shard's lock, so that no other block is kept meanwhile; false when one is there.
bool KeepSpareBlock(Shard& shard, EntryNode* block) {
    if (shard.spare.load(std::memory_order_relaxed)) return false;
    shard.spareKeeper.store(GetCurrentThreadId(), std::memory_order_relaxed);
    shard.spare.store(block, std::memory_order_release);
    return true;
}

// All shards' locks are built together, so that taking one reads no line that other threads'
// locking writes: the state has a line of its own.
struct alignas(64) ShardLocks {
    StaticLockState state;
} shardLocksLine;
StaticLockState& shardLocks = shardLocksLine.state;

void BuildAllShardLocks() {
    for (Shard& shard : shards) {
        shard.lock.Build();
        shard.table.MarkCountAtomic();
        KX_ATOMIC_VAR(shard.spare);
        KX_ATOMIC_VAR(shard.spareKeeper);
    }
}

constexpr DWORD kShardBits = __builtin_ctz(kProxyShards);

// Where a proxy pointer's entry went, by a hash of the pointer: the shard's number in the low
// bits, the rest of the hash above it to tell most other pointers apart. Written as an entry
// is entered and never cleared, so a word may name a pointer that is gone or have been taken
// by another: a lookup by pointer only starts at the shard it names, and goes on through the
// others when that one does not hold the pointer.
constexpr DWORD kHintBits = 12;
std::atomic<DWORD> shardHints[1u << kHintBits];

DWORD PointerHash(const void* proxy) {
    return DWORD(reinterpret_cast<UINT_PTR>(proxy)) * 0x9E3779B9u;
}

std::atomic<DWORD>& HintOf(DWORD hash) {
    return shardHints[hash >> (32 - kHintBits)];
}

// Written only when it changes, so a word that lookups keep reading stays shared.
void NoteShard(DWORD hash, DWORD index, DWORD was) {
    const DWORD word = (hash & ~(kProxyShards - 1)) | index;
    if (word != was) HintOf(hash).store(word, std::memory_order_relaxed);
}

}  // namespace

// The low bits of a full mix of the id: ids that count up spread over the shards, and within
// a shard the indexes' own hashing (the high bits of a product) still sees every value.
DWORD ShardIndexOf(DWORD objectId) {
    static_assert((kProxyShards & (kProxyShards - 1)) == 0, "a power of two");
    DWORD mixed = objectId;
    mixed ^= mixed >> 16;
    mixed *= 0x85EBCA6Bu;
    mixed ^= mixed >> 13;
    mixed *= 0xC2B2AE35u;
    mixed ^= mixed >> 16;
    return mixed & (kProxyShards - 1);
}

ObjectCounts& ShardCounts(DWORD index) {
    return shards[index].counts;
}

ProxyShard ShardAt(DWORD index) {
    shardLocks.EnsureBuilt(BuildAllShardLocks);
    Shard& shard = shards[index];
    return ProxyShard{shard.lock.lock(), shard.table};
}

ProxyShard ShardOf(DWORD objectId) {
    return ShardAt(ShardIndexOf(objectId));
}

void BuildShardLocks() {
    shardLocks.EnsureBuilt(BuildAllShardLocks);
}

DWORD ProxyCount() {
    DWORD count = 0;
    AnyShard([&count](ProxyTable& table) {
        count += table.count();
        return false;
    });
    return count;
}

void ProxyTable::Append(ProxyEntry* entry) {
    Node* node = nullptr;
    if (byId_.Reserve(count() + 1) && byProxy_.Reserve(count() + 1)) {
        node = new (std::nothrow) Node{entry, nullptr, nullptr, {}, {}, false};
    }
    if (!node) {
        if (count() == 0) ReleaseIndexes();
        return;
    }
    Link(node);
}

bool ProxyTable::AppendNode(Node* node) {
    if (!byId_.Reserve(count() + 1) || !byProxy_.Reserve(count() + 1)) {
        if (count() == 0) ReleaseIndexes();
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
    SetCount(count() + 1);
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
    // The indexes stay for the next entry, since a shard empties and fills again all the time;
    // after the teardown none comes.
    SetCount(count() - 1);
    if (count() == 0) {
        cursor_ = head_ = tail_ = nullptr;
        if (cleared_) ReleaseIndexes();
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
    SetCount(0);
    ReleaseIndexes();
}

void ProxyTable::ReleaseIndexes() {
    byId_.Release();
    byProxy_.Release();
}

void ProxyTable::MarkCountAtomic() {
    KX_ATOMIC_VAR(count_);
}

ProxyEntry* ProxyTable::SeekAfter(ULONGLONG order) {
    Node* node = nullptr;
    if (tail_ && tail_->entry->order > order) {
        node = cursor_;
        if (!node || (node->prev && node->prev->entry->order > order)) node = head_;
        while (node->entry->order <= order) node = node->next;
    }
    cursor_ = node;
    return node ? node->entry : nullptr;
}

namespace {
bool AnyEntry(const ProxyEntry&) {
    return true;
}
}  // namespace

ProxyEntry* FindProxyEntry(DWORD objectId) {
    ProxyShard shard = ShardOf(objectId);
    LockHold hold(shard.lock);
    return shard.table.SeekObjectId(objectId, AnyEntry);
}

bool CopyEntryOfProxy(const void* proxy, ProxyEntry* copy) {
    if (!proxy) return false;
    const DWORD hash = PointerHash(proxy);
    const DWORD hint = HintOf(hash).load(std::memory_order_relaxed);
    const DWORD first = (hint ^ hash) >> kShardBits == 0 ? hint & (kProxyShards - 1) : 0;
    for (DWORD step = 0; step < kProxyShards; ++step) {
        const DWORD index = (first + step) & (kProxyShards - 1);
        ProxyShard shard = ShardAt(index);
        if (shard.table.count() == 0) continue;
        LockHold hold(shard.lock);
        if (const ProxyEntry* entry = shard.table.SeekProxy(proxy, AnyEntry)) {
            *copy = *entry;
            NoteShard(hash, index, hint);  // a pointer looked up again finds its shard at once
            return true;
        }
    }
    return false;
}

DWORD ObjectIdFromProxy(const void* proxy) {
    ProxyEntry entry;
    return CopyEntryOfProxy(proxy, &entry) ? entry.objectId : 0;
}

DWORD ObjectIdFromProxy(const void* proxy, DWORD connection) {
    ProxyEntry entry;
    return CopyEntryOfProxy(proxy, &entry) && SameConnection(entry.connection, connection)
               ? entry.objectId
               : 0;
}

ProxyEntry* NewProxyEntry(DWORD objectId, IUnknown* proxy, REFIID iid, volatile LONG* refCount,
                          DWORD connection) {
    EntryNode* block = TakeSpareBlock(shards[ShardIndexOf(objectId)]);
    if (!block) block = new (std::nothrow) EntryNode;
    if (!block) return nullptr;
    *block = EntryNode{{objectId, proxy, TypeCodeFromIid(iid), refCount, connection}, {}};
    block->node.entry = &block->entry;
    block->node.embedded = true;
    return &block->entry;
}

namespace {

// The monotonic clock's reading in the high bits and the shard's number in the low ones, so no
// two entries share an order; raised above the shard's last one where the clock has not moved
// on, so orders rise along each list. Builds that follow one another, on one thread or through
// a hand-over between threads, are further apart than a tick, and read rising times: a clock
// read where one count for all shards would be written by every append, on every thread.
ULONGLONG NextOrder(DWORD index) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    ULONGLONG& last = shards[index].lastOrder;
    const ULONGLONG order = (ULONGLONG(now.QuadPart) << kShardBits) | index;
    last = order > last ? order : last + kProxyShards;
    return last;
}

}  // namespace

bool EnterProxyEntry(ProxyEntry* entry) {
    const DWORD index = ShardIndexOf(entry->objectId);
    entry->order = NextOrder(index);
    if (!shards[index].table.AppendNode(&BlockOf(entry)->node)) return false;
    NoteShard(PointerHash(entry->proxy), index, 0);
    return true;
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
        LockHold hold(ShardOf(objectId).lock);
        entered = EnterProxyEntry(entry);
    }
    if (!entered) FreeProxyEntry(entry);  // no room in the indexes: the proxy lives untabled
}

BOOL UnregisterProxy(DWORD objectId, const void* proxy) {
    const DWORD index = ShardIndexOf(objectId);
    ProxyEntry* entry;
    {
        ProxyShard shard = ShardAt(index);
        LockHold hold(shard.lock);
        auto sameId = [objectId](const ProxyEntry& e) { return e.objectId == objectId; };
        if (!shard.table.SeekProxy(proxy, sameId)) return FALSE;
        entry = shard.table.RemoveCurrent();
        // After the teardown nothing comes to take it.
        if (!shard.table.cleared() && KeepSpareBlock(shards[index], BlockOf(entry))) return TRUE;
    }
    FreeProxyEntry(entry);
    return TRUE;
}

void ClearProxyTable() {
    for (DWORD i = 0; i < kProxyShards; ++i) {  // the empty ones too: they keep their indexes
        ProxyShard shard = ShardAt(i);
        LockHold hold(shard.lock);
        shard.table.Clear();
        delete shards[i].spare.exchange(nullptr);  // whichever thread kept it
    }
    shardLocks.End([] {
        for (Shard& shard : shards) shard.lock.End();
    });
}

}  // namespace kx
