// Win32 mutexes: owned by a thread, which may take one again; released as often as taken.
#include "process_barrier.h"
#include "thread_id.h"
#include "waitable.h"

#include <pthread.h>

#include <new>

namespace kxcompat {
namespace {

class MutexObject final : public Waitable {
  public:
    MutexObject() : Waitable(ObjectKind::Mutex) {
        KX_ATOMIC_VAR(owner_);
        KX_ATOMIC_VAR(waiting_);
    }
    ~MutexObject() override {
        KX_ATOMIC_VAR_GONE(owner_);
        KX_ATOMIC_VAR_GONE(waiting_);
    }

    DWORD Wait(DWORD milliseconds) override;
    BOOL Release();
    void Abandon();

    // The next mutex its owner took before it: a mutex has at most one owner, so the owner's
    // list runs through the mutexes themselves and taking one never allocates.
    MutexObject* nextOwned = nullptr;

  private:
    // Free to taken in one compare-and-swap, taken to free in one plain store; lock_ and
    // released_ serve only threads that have to wait.
    bool TryTake(DWORD self) {
        DWORD free = 0;
        return __atomic_compare_exchange_n(&owner_, &free, self, false, __ATOMIC_SEQ_CST,
                                           __ATOMIC_RELAXED);
    }
    void GiveUp();

    std::mutex lock_;
    std::condition_variable released_;
    DWORD owner_ = 0;    // thread id; ids are never 0
    DWORD depth_ = 0;    // written by the owner only
    DWORD waiting_ = 0;  // threads inside the slow path of Wait
    bool abandoned_ = false;
};

// The mutexes this thread owns, each holding a reference so a closed handle cannot free one
// before it is given up. The reference of the one given up last is kept until another is
// given up or the thread ends: a thread that takes one mutex again and again (the worker, per
// event) then changes no reference count. Last taken first.
class OwnedMutexes {
  public:
    void Add(MutexObject* mutex) {
        if (kept_ == mutex) {
            kept_ = nullptr;
        } else {
            mutex->Retain();
        }
        mutex->nextOwned = held_;
        held_ = mutex;
    }
    void Remove(MutexObject* mutex) {
        MutexObject** link = &held_;
        while (*link && *link != mutex) link = &(*link)->nextOwned;
        if (!*link) return;
        *link = mutex->nextOwned;
        mutex->nextOwned = nullptr;
        if (kept_) kept_->Drop();
        kept_ = mutex;
    }
    void AbandonAll() {
        while (MutexObject* mutex = held_) {
            held_ = mutex->nextOwned;
            mutex->nextOwned = nullptr;
            mutex->Abandon();
            mutex->Drop();
        }
        if (kept_) kept_->Drop();
        kept_ = nullptr;
    }

  private:
    MutexObject* held_ = nullptr;
    MutexObject* kept_ = nullptr;
};

// Per-thread state in a pthread key, not a thread_local with a destructor: glibc runs those
// destructors under the dynamic loader's lock, so a thread that ends while dlclose waits for
// it (a server unloading) would never end. Key destructors need no such lock; they abandon
// what a thread ends holding when CreateThread did not make it.
pthread_key_t ownedKey;
pthread_once_t ownedKeyOnce = PTHREAD_ONCE_INIT;

// The key's value, asked for at every take and give-up, without a call.
__thread OwnedMutexes* ownedHere __attribute__((tls_model("initial-exec")));

// The list itself, in the thread's own storage: making it allocates nothing.
__thread OwnedMutexes ownedRecord __attribute__((tls_model("initial-exec")));

void AbandonAtThreadEnd(void* owned) {
    static_cast<OwnedMutexes*>(owned)->AbandonAll();
    ownedHere = nullptr;
}

void MakeOwnedKey() {
    pthread_key_create(&ownedKey, &AbandonAtThreadEnd);
}

OwnedMutexes* OwnedByThisThread(bool make) {
    if (ownedHere || !make) return ownedHere;
    pthread_once(&ownedKeyOnce, &MakeOwnedKey);
    ownedHere = &ownedRecord;
    pthread_setspecific(ownedKey, ownedHere);
    return ownedHere;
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
    KX_HAPPENS_AFTER(&owner_);  // the last owner's work under the mutex
    depth_ = 1;
    // Set by the thread that ended owning it, before it gave the mutex up.
    const bool wasAbandoned = abandoned_;
    abandoned_ = false;
    OwnedByThisThread(true)->Add(this);
    return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

// A waiter either sees the mutex free when it tries under lock_, or is told here. The waiter
// pays for the order between the store and the look at the waiters (ProcessBarrier).
void MutexObject::GiveUp() {
    KX_HAPPENS_BEFORE(&owner_);
    __atomic_store_n(&owner_, 0, __ATOMIC_RELEASE);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (__atomic_load_n(&waiting_, __ATOMIC_RELAXED) == 0) return;
    std::lock_guard<std::mutex> hold(lock_);
    released_.notify_one();
}

BOOL MutexObject::Release() {
    if (__atomic_load_n(&owner_, __ATOMIC_RELAXED) != CurrentThreadId()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--depth_ > 0) return TRUE;
    GiveUp();
    // The caller's handle reference keeps the object alive.
    if (OwnedMutexes* owned = OwnedByThisThread(false)) owned->Remove(this);
    return TRUE;
}

// Runs on the owning thread as it ends.
void MutexObject::Abandon() {
    depth_ = 0;
    abandoned_ = true;
    GiveUp();
}

}  // namespace

void AbandonMutexesOfThisThread() {
    if (OwnedMutexes* owned = OwnedByThisThread(false)) owned->AbandonAll();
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
    mutex->Retain();  // the handle takes one reference over; this one outlives a failed insert
    HANDLE handle = InsertHandle(mutex);
    if (handle == INVALID_HANDLE_VALUE) {
        mutex->Drop();
        return nullptr;  // a mutex handle that failed is null
    }
    if (initialOwner) mutex->Wait(INFINITE);  // free, so taken at once
    mutex->Drop();
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
    ObjectRef<MutexObject> mutex(handle, ObjectKind::Mutex);
    return mutex ? mutex->Release() : FALSE;
}

}  // extern "C"
