// A record per thread in initial-exec TLS, listed from the thread's first use of it to the
// thread's end, so that another thread can look at every thread's record. A forked child
// keeps only the record of its own thread. The list is made at first use and never destroyed:
// threads outlive exit().
#pragma once

#include <pthread.h>

#include <mutex>
#include <new>
#include <shared_mutex>

#include <kxdrd.h>

#include "lasting_object.h"

namespace kxcompat {

// Record has `Record* next; Record* prev; bool listed;`. Ended(record), when given, runs
// under the list's lock just before a record leaves the list: as its thread ends, and in a
// forked child for the records of the threads that did not come along.
template <class Record>
void NothingEnded(Record*) {}

template <class Record, void (*Ended)(Record*) = &NothingEnded<Record>>
class ThreadRecords {
  public:
    static ThreadRecords& List() {
        static LastingStorage<ThreadRecords> storage;
        static ThreadRecords* const list = storage.Build();
        return *list;
    }

    static Record& Mine() { return mine_; }

    void ListMine() {
        std::lock_guard<std::shared_mutex> hold(lock_);
        mine_.next = head_;
        mine_.prev = nullptr;
        if (head_) head_->prev = &mine_;
        head_ = &mine_;
        mine_.listed = true;
        __atomic_add_fetch(&listed_, 1, __ATOMIC_SEQ_CST);
        pthread_setspecific(end_, &mine_);
    }

    // Whether no thread but perhaps this one is listed. Read after a store of this thread's,
    // with a full fence between: a thread that lists itself later sees that store.
    bool NoneListedButMine() const {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        return __atomic_load_n(&listed_, __ATOMIC_SEQ_CST) == (mine_.listed ? 1 : 0);
    }

    // visit(record) for every listed record, then after(), under the list's lock, shared with
    // other walks (closes on many threads walk at once): after sees what Ended did for exactly
    // the records the walk did not see. A visit only reads.
    template <class Visit, class After>
    void ForEach(Visit visit, After after) {
        std::shared_lock<std::shared_mutex> hold(lock_);
        for (Record* r = head_; r; r = r->next) visit(*r);
        after();
    }
    template <class Visit>
    void ForEach(Visit visit) {
        ForEach(visit, [] {});
    }
    // look() under the list's lock, shared with walks: no listed record ends meanwhile.
    template <class Look>
    void Shared(Look look) {
        std::shared_lock<std::shared_mutex> hold(lock_);
        look();
    }

  private:
    friend class LastingStorage<ThreadRecords>;
    ThreadRecords() {
        KX_ATOMIC_VAR(listed_);
        pthread_key_create(&end_, &AtThreadEnd);
        pthread_atfork(nullptr, nullptr, &AfterForkInChild);
    }

    static void AtThreadEnd(void* ending) {
        ThreadRecords& list = List();
        auto* record = static_cast<Record*>(ending);
        std::lock_guard<std::shared_mutex> hold(list.lock_);
        Ended(record);
        (record->prev ? record->prev->next : list.head_) = record->next;
        if (record->next) record->next->prev = record->prev;
        record->listed = false;
        __atomic_sub_fetch(&list.listed_, 1, __ATOMIC_SEQ_CST);
    }

    static void AfterForkInChild() {
        ThreadRecords& list = List();
        new (&list.lock_) std::shared_mutex;  // another thread may have held it at the fork
        for (Record* r = list.head_; r; r = r->next) {
            if (r != &mine_) Ended(r);
        }
        list.head_ = nullptr;
        list.listed_ = mine_.listed ? 1 : 0;
        if (mine_.listed) {
            mine_.next = mine_.prev = nullptr;
            list.head_ = &mine_;
        }
    }

    static __thread Record mine_ __attribute__((tls_model("initial-exec")));

    // Apart from the lines every caller of List() reads: walks write the lock, listings the count.
    alignas(64) std::shared_mutex lock_;
    Record* head_ = nullptr;
    alignas(64) long listed_ = 0;  // records in the list
    pthread_key_t end_;
};

template <class Record, void (*Ended)(Record*)>
__thread Record ThreadRecords<Record, Ended>::mine_;

}  // namespace kxcompat
