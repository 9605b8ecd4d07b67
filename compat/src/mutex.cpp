// Win32 mutexes: owned by a thread, which may take one again; released as often as taken.
#include "waitable.h"

#include <pthread.h>

#include <algorithm>
#include <new>
#include <vector>

namespace kxcompat {
namespace {

class MutexObject final : public Waitable {
  public:
    MutexObject() : Waitable(ObjectKind::Mutex) {}

    DWORD Wait(DWORD milliseconds) override;
    BOOL Release();
    void Abandon();

  private:
    std::mutex lock_;
    std::condition_variable released_;
    DWORD owner_ = 0;  // thread id; ids are never 0
    DWORD depth_ = 0;
    bool abandoned_ = false;
};

// The mutexes this thread owns, each holding a reference so a closed handle cannot free one
// before it is given up.
class OwnedMutexes {
  public:
    void Add(MutexObject* mutex) {
        mutex->Retain();
        held_.push_back(mutex);
    }
    void Remove(MutexObject* mutex) {
        auto it = std::find(held_.begin(), held_.end(), mutex);
        if (it == held_.end()) return;
        held_.erase(it);
        mutex->Drop();
    }
    void AbandonAll() {
        while (!held_.empty()) {
            MutexObject* mutex = held_.back();
            held_.pop_back();
            mutex->Abandon();
            mutex->Drop();
        }
    }

  private:
    std::vector<MutexObject*> held_;
};

// Per-thread state in a pthread key, not a thread_local with a destructor: glibc runs those
// destructors under the dynamic loader's lock, so a thread that ends while dlclose waits for
// it (a server unloading) would never end. Key destructors need no such lock; they abandon
// what a thread ends holding when CreateThread did not make it.
pthread_key_t ownedKey;
pthread_once_t ownedKeyOnce = PTHREAD_ONCE_INIT;

void AbandonAtThreadEnd(void* owned) {
    static_cast<OwnedMutexes*>(owned)->AbandonAll();
    delete static_cast<OwnedMutexes*>(owned);
}

void MakeOwnedKey() {
    pthread_key_create(&ownedKey, &AbandonAtThreadEnd);
}

OwnedMutexes* OwnedByThisThread(bool make) {
    pthread_once(&ownedKeyOnce, &MakeOwnedKey);
    auto* owned = static_cast<OwnedMutexes*>(pthread_getspecific(ownedKey));
    if (!owned && make) {
        owned = new OwnedMutexes;
        pthread_setspecific(ownedKey, owned);
    }
    return owned;
}

DWORD MutexObject::Wait(DWORD milliseconds) {
    const DWORD self = GetCurrentThreadId();
    bool wasAbandoned;
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (owner_ == self) {
            ++depth_;
            return WAIT_OBJECT_0;
        }
        if (!WaitUntil(released_, hold, milliseconds, [&] { return owner_ == 0; })) {
            return WAIT_TIMEOUT;
        }
        owner_ = self;
        depth_ = 1;
        wasAbandoned = abandoned_;
        abandoned_ = false;
    }
    OwnedByThisThread(true)->Add(this);
    return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

BOOL MutexObject::Release() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (owner_ != GetCurrentThreadId()) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        if (--depth_ > 0) return TRUE;
        owner_ = 0;
    }
    released_.notify_one();
    // The caller's handle reference keeps the object alive.
    if (OwnedMutexes* owned = OwnedByThisThread(false)) owned->Remove(this);
    return TRUE;
}

void MutexObject::Abandon() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        owner_ = 0;
        depth_ = 0;
        abandoned_ = true;
    }
    released_.notify_one();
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
    if (initialOwner) mutex->Wait(INFINITE);  // free, so taken at once
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(mutex);
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
    ObjectRef<MutexObject> mutex(handle, ObjectKind::Mutex);
    return mutex ? mutex->Release() : FALSE;
}

}  // extern "C"
