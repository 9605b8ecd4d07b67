// The attached devices as a list that is never changed once published: an attach or a detach
// publishes a new one. An open reads the list under its thread's open mark, which it writes
// with a plain store, and keeps the attachment it opens under the same mark. Whoever replaces
// a list passes a barrier with every running thread (ProcessBarrier), after which every mark
// is seen, and frees the old list, or the detached attachment, only when no mark names it.
#include "attachments.h"

#include <sched.h>
#include <strings.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "lasting_object.h"
#include "process_barrier.h"
#include "thread_records.h"

namespace kxcompat {

struct AttachmentEntry {
    std::string path;
    Attachment attachment;
    int nestedOpens;  // opens of it from inside another open on the same thread
};

namespace {

using Entry = AttachmentEntry;

using EntryList = std::vector<Entry*>;

struct OpenMark {
    const EntryList* list;  // being read
    const Entry* opening;   // being opened
    OpenMark* next;
    OpenMark* prev;
    bool listed;
};
using OpenMarks = ThreadRecords<OpenMark>;

struct Registry {
    Registry() {
        KX_ATOMIC_VAR(current);
        KX_ATOMIC_VAR(detachesWaiting);
        OpenMarks::List();  // made with the registry, which every open and attach reaches first
    }
    std::mutex writeLock;  // attaches and detaches
    std::condition_variable openEnded;
    const EntryList* current = nullptr;  // read by opens without a lock
    int detachesWaiting = 0;             // an open that ends wakes them only when there are any
    DWORD lastInstance = 0;              // under writeLock
};

Registry& TheRegistry() {
    return LastingObject<Registry>();
}

Entry* Find(const EntryList* list, const char* path) {
    if (!list) return nullptr;
    for (Entry* entry : *list) {
        if (strcasecmp(entry->path.c_str(), path) == 0) return entry;  // Win32 names ignore case
    }
    return nullptr;
}

bool ListNamed(const EntryList* list) {
    bool named = false;
    OpenMarks::List().ForEach([&](const OpenMark& mark) {
        named = named || __atomic_load_n(&mark.list, __ATOMIC_ACQUIRE) == list;
    });
    return named;
}

bool EntryOpening(const Entry* entry) {
    bool opening = __atomic_load_n(&entry->nestedOpens, __ATOMIC_ACQUIRE) != 0;
    OpenMarks::List().ForEach([&](const OpenMark& mark) {
        opening = opening || __atomic_load_n(&mark.opening, __ATOMIC_ACQUIRE) == entry;
    });
    return opening;
}

// Under the write lock: list in place of the current one. Returns the old one, which no open
// reads any more; a lookup holds no lock and calls nothing, so the wait for one is short.
const EntryList* Publish(Registry& r, const EntryList* list) {
    const EntryList* old = r.current;
    KX_HAPPENS_BEFORE(list);
    __atomic_store_n(&r.current, list, __ATOMIC_RELEASE);
    ProcessBarrier();
    if (old) {
        while (ListNamed(old)) sched_yield();
        KX_HAPPENS_AFTER(old);
    }
    return old;
}

// A copy of the current list without `without` and with `with`; null when there is no memory.
EntryList* NewList(const Registry& r, const Entry* without, Entry* with) {
    try {
        auto* list = new EntryList;
        if (r.current) {
            for (Entry* entry : *r.current) {
                if (entry != without) list->push_back(entry);
            }
        }
        if (with) list->push_back(with);
        return list;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

__attribute__((noinline)) void ListMyOpenMark() {
    KX_ATOMIC_VAR(OpenMarks::Mine().list);
    KX_ATOMIC_VAR(OpenMarks::Mine().opening);
    OpenMarks::List().ListMine();
}

}  // namespace

AttachmentOpen::AttachmentOpen(const char* path) {
    Registry& r = TheRegistry();
    OpenMark& mark = OpenMarks::Mine();
    if (!mark.listed) ListMyOpenMark();
    nested_ = mark.opening != nullptr;
    const EntryList* list;
    // Seen by a replacer after its barrier, or this read of the list sees the new one.
    do {
        list = __atomic_load_n(&r.current, __ATOMIC_ACQUIRE);
        __atomic_store_n(&mark.list, list, __ATOMIC_RELAXED);
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
    } while (list != __atomic_load_n(&r.current, __ATOMIC_ACQUIRE));
    if (!list) return;
    KX_HAPPENS_AFTER(list);
    Entry* entry = Find(list, path);
    if (entry && nested_) {
        __atomic_add_fetch(&entry->nestedOpens, 1, __ATOMIC_ACQ_REL);
    } else if (entry) {
        __atomic_store_n(&mark.opening, entry, __ATOMIC_RELAXED);
    }
    KX_HAPPENS_BEFORE(list);
    __atomic_store_n(&mark.list, nullptr, __ATOMIC_RELEASE);  // after the opening mark
    entry_ = entry;
}

const Attachment* AttachmentOpen::get() const {
    return entry_ ? &entry_->attachment : nullptr;
}

AttachmentOpen::~AttachmentOpen() {
    Entry* entry = entry_;
    if (!entry) return;
    KX_HAPPENS_BEFORE(entry);
    if (nested_) {
        __atomic_sub_fetch(&entry->nestedOpens, 1, __ATOMIC_ACQ_REL);
    } else {
        __atomic_store_n(&OpenMarks::Mine().opening, nullptr, __ATOMIC_RELEASE);
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
    }
    // A detach counts itself before its barrier, so it either sees this open's end or is told.
    Registry& r = TheRegistry();
    if (__atomic_load_n(&r.detachesWaiting, __ATOMIC_RELAXED)) {
        std::lock_guard<std::mutex> hold(r.writeLock);
        r.openEnded.notify_all();
    }
}

bool AddAttachment(const char* path, const KxDeviceOps* ops, KxCancelProc cancel, void* device) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.writeLock);
    if (Find(r.current, path)) return false;
    if (++r.lastInstance == 0) ++r.lastInstance;
    auto* entry =
        new (std::nothrow) Entry{path, Attachment{ops, cancel, device, r.lastInstance}, 0};
    EntryList* list = entry ? NewList(r, nullptr, entry) : nullptr;
    if (!list) {
        delete entry;
        return false;
    }
    KX_ATOMIC_VAR(entry->nestedOpens);
    delete Publish(r, list);
    return true;
}

bool RemoveAttachment(const char* path) {
    Registry& r = TheRegistry();
    std::unique_lock<std::mutex> hold(r.writeLock);
    Entry* entry = Find(r.current, path);
    EntryList* list = entry ? NewList(r, entry, nullptr) : nullptr;
    if (!list) return false;
    __atomic_add_fetch(&r.detachesWaiting, 1, __ATOMIC_SEQ_CST);
    delete Publish(r, list);
    // New opens no longer find it; those already inside open finish before the host may go.
    r.openEnded.wait(hold, [&] { return !EntryOpening(entry); });
    __atomic_sub_fetch(&r.detachesWaiting, 1, __ATOMIC_SEQ_CST);
    KX_HAPPENS_AFTER(entry);
    KX_ATOMIC_VAR_GONE(entry->nestedOpens);
    delete entry;
    return true;
}

}  // namespace kxcompat
