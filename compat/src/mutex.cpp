// Win32 mutexes: owned by a thread, which may take one again; released as often as taken.
#include "lasting_object.h"
#include "process_barrier.h"
#include "thread_id.h"
#include "waitable.h"

#include <pthread.h>

#include <mutex>
#include <new>

namespace kxcompat {
namespace {

class MutexObject;

// Every mutex, so that a thread that ends can find the ones it still owns: a mutex records
// only its owner's id, and taking or giving up one costs no bookkeeping beyond that. Mutexes
// are made and destroyed rarely; the list is made at first use and never destroyed.
struct AllMutexes {
    std::mutex lock;
    MutexObject* head = nullptr;
};

AllMutexes& Mutexes() {
    static AllMutexes& all = []() -> AllMutexes& {
        // Another thread may have held the lock at the fork.
        pthread_atfork(nullptr, nullptr, [] { new (&Mutexes().lock) std::mutex; });
        return LastingObject<AllMutexes>();
    }();
    return all;
}

class MutexObject final : public Waitable {
  public:
    // valgrind's drd does not take the compare-and-swap and the store for a lock: it is told
    // the order they make (Wait, GiveUp), and that the lock's own words are atomics.
    MutexObject() : Waitable(ObjectKind::Mutex) {
        KX_ATOMIC_VAR(owner_);
        KX_ATOMIC_VAR(waiting_);
        AllMutexes& all = Mutexes();
        std::lock_guard<std::mutex> hold(all.lock);
        next_ = all.head;
        if (next_) next_->prev_ = this;
        all.head = this;
    }
    // Nobody can be waiting: a waiter holds a reference.
    ~MutexObject() override {
        KX_ATOMIC_VAR_GONE(owner_);
        KX_ATOMIC_VAR_GONE(waiting_);
        AllMutexes& all = Mutexes();
        std::lock_guard<std::mutex> hold(all.lock);
        (prev_ ? prev_->next_ : all.head) = next_;
        if (next_) next_->prev_ = prev_;
    }

    DWORD Wait(DWORD milliseconds) override;
    BOOL Release();

    // A thread that ends gives up what it owns; the next owner sees WAIT_ABANDONED.
    static void AbandonAllOwnedBy(DWORD self) {
        AllMutexes& all = Mutexes();
        std::lock_guard<std::mutex> hold(all.lock);
        for (MutexObject* m = all.head; m; m = m->next_) {
            if (__atomic_load_n(&m->owner_, __ATOMIC_RELAXED) != self) continue;
            m->depth_ = 0;
            m->abandoned_ = true;
            m->GiveUp();
        }
    }

  private:
    // Free to taken in one compare-and-swap, taken to free in one plain store; lock_ and
    // released_ serve only threads that have to wait.
    bool TryTake(DWORD self) {
        DWORD free = 0;
        return __atomic_compare_exchange_n(&owner_, &free, self, false, __ATOMIC_SEQ_CST,
                                           __ATOMIC_RELAXED);
    }
    void GiveUp();
    __attribute__((noinline)) void WakeWaiter();

    std::mutex lock_;
    std::condition_variable released_;
    DWORD owner_ = 0;    // thread id; ids are never 0
    DWORD depth_ = 0;    // written by the owner only
    DWORD waiting_ = 0;  // threads inside the slow path of Wait
    bool abandoned_ = false;
    MutexObject* next_ = nullptr;  // in AllMutexes, under its lock
    MutexObject* prev_ = nullptr;
};

// The mutex this thread gave up last, with a reference of the thread's: a thread that takes
// one mutex again and again (the worker, per event) finds it without the handle call's marks,
// checking only that the handle still names it. Never the object of another handle: an object
// is put in one slot once, and the slot's object is read after its open state.
struct RememberedMutex {
    HANDLE handle;
    MutexObject* mutex;
};
__thread RememberedMutex remembered __attribute__((tls_model("initial-exec")));

MutexObject* Remembered(HANDLE handle) {
    if (handle != remembered.handle || !handle) return nullptr;
    HandleSlot* slot = LookupHandle(handle);
    if (!slot || !(__atomic_load_n(&slot->state, __ATOMIC_ACQUIRE) & kOpen)) return nullptr;
    if (__atomic_load_n(&slot->object, __ATOMIC_RELAXED) != remembered.mutex) return nullptr;
    return remembered.mutex;
}

void Remember(HANDLE handle, MutexObject* mutex) {
    if (remembered.mutex != mutex) {
        mutex->Retain();
        if (remembered.mutex) remembered.mutex->Drop();
    }
    remembered = RememberedMutex{handle, mutex};
}

void Forget() {
    MutexObject* mutex = remembered.mutex;
    remembered = RememberedMutex{};
    if (mutex) mutex->Drop();
}

// A thread that has owned a mutex abandons what it still owns as it ends. Threads made by
// CreateThread do so before they count as ended; others through a pthread key, not a
// thread_local with a destructor: glibc runs those under the dynamic loader's lock, so a
// thread that ends while dlclose waits for it (a server unloading) would never end.
pthread_key_t ownerKey;
pthread_once_t ownerKeyOnce = PTHREAD_ONCE_INIT;
__thread bool hasOwned __attribute__((tls_model("initial-exec")));

void AbandonAtThreadEnd(void*) {
    AbandonMutexesOfThisThread();
    Forget();
}

void MakeOwnerKey() {
    pthread_key_create(&ownerKey, &AbandonAtThreadEnd);
}

void NoteFirstOwnership() {
    hasOwned = true;
    pthread_once(&ownerKeyOnce, &MakeOwnerKey);
    pthread_setspecific(ownerKey, &hasOwned);
}

DWORD MutexObject::Wait(DWORD milliseconds) {
    const DWORD self = CurrentThreadId();
    if (__atomic_load_n(&owner_, __ATOMIC_RELAXED) == self) {
        ++depth_;
        return WAIT_OBJECT_0;
    }
    if (!TryTake(self)) {
        std::unique_lock<std::mutex> hold(lock_);
        __atomic_add_fetch(&waiting_, 1, __ATOMIC_SEQ_CST);
        // The owner's store of 0 is seen after this, or the owner sees this waiter (GiveUp).
        ProcessBarrier();
        const bool taken = WaitUntil(released_, hold, milliseconds, [&] { return TryTake(self); });
        __atomic_sub_fetch(&waiting_, 1, __ATOMIC_SEQ_CST);
        if (!taken) return WAIT_TIMEOUT;
    }
    KX_HAPPENS_AFTER(&owner_);
    depth_ = 1;
    if (!hasOwned) NoteFirstOwnership();
    // Set by the thread that ended owning it, before it gave the mutex up.
    if (__builtin_expect(abandoned_, false)) {
        abandoned_ = false;
        return WAIT_ABANDONED;
    }
    return WAIT_OBJECT_0;
}

// A waiter either sees the mutex free when it tries under lock_, or is told here. The waiter
// pays for the order between the store and the look at the waiters (ProcessBarrier).
inline void MutexObject::GiveUp() {
    KX_HAPPENS_BEFORE(&owner_);
    __atomic_store_n(&owner_, 0, __ATOMIC_RELEASE);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (__atomic_load_n(&waiting_, __ATOMIC_RELAXED) != 0) WakeWaiter();
}

void MutexObject::WakeWaiter() {
    std::lock_guard<std::mutex> hold(lock_);
    released_.notify_one();
}

BOOL MutexObject::Release() {
    if (__atomic_load_n(&owner_, __ATOMIC_RELAXED) != CurrentThreadId()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--depth_ == 0) GiveUp();
    return TRUE;
}

}  // namespace

void AbandonMutexesOfThisThread() {
    Forget();
    if (!hasOwned) return;
    MutexObject::AbandonAllOwnedBy(CurrentThreadId());
    hasOwned = false;  // the key's destructor, still to come, has nothing left to do
}

bool WaitForRememberedMutex(HANDLE handle, DWORD milliseconds, DWORD* result) {
    MutexObject* mutex = Remembered(handle);
    if (!mutex) return false;
    *result = mutex->Wait(milliseconds);
    return true;
}

}  // namespace kxcompat

using namespace kxcompat;

extern "C" {

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES /*security*/, BOOL initialOwner, LPCSTR name) {
    if (name) {  // named mutexes are shared between processes: nothing here needs them
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto* mutex = new (std::nothrow) MutexObject;
    if (!mutex) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (initialOwner) mutex->Wait(INFINITE);  // free, so taken at once
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(mutex);
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
    if (MutexObject* mutex = Remembered(handle)) return mutex->Release();
    ObjectRef<MutexObject> mutex(handle, ObjectKind::Mutex);
    if (!mutex) return FALSE;
    if (!mutex->Release()) return FALSE;
    Remember(handle, mutex.get());
    return TRUE;
}

}  // extern "C"
