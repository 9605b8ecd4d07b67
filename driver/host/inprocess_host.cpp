// The in-process host: the core behind KxAttachDevice, with held fetches as blocking waits on
// the caller's thread and the activity timer on a thread of its own.
#include <kxdevice.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core.h"
#include "kxdriver/driver.h"

namespace kxdriver {
namespace {
struct Waiter;
}

struct Driver::Device {
    kxdrv::Core* core = nullptr;

    std::mutex mutex;  // guards the fields below
    std::condition_variable idle;
    uint32_t handles = 0;
    uint32_t inFlight = 0;
    std::vector<Waiter*> waiters;  // the calls in flight, for cancel
    bool attached = true;
    bool detached = false;
    uint32_t openingProcess = 0;  // the process new handles belong to; 0: this one

    std::mutex timerMutex;
    std::condition_variable timerChanged;
    uint32_t timerPeriod = 0;
    bool timerQuit = false;
    std::thread timer;

    void TimerLoop();
    // Call with mutex held, so that the closing handle and the destructor cannot both see the last
    // use.
    bool Unused() const { return !attached && handles == 0; }
};

namespace {

using Clock = std::chrono::steady_clock;

// A caller's held request; the core completes it from whichever thread ends it.
struct Waiter {
    DWORD thread = GetCurrentThreadId();
    pid_t process = getpid();
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    kxdrv::Outcome outcome{};
};

void* Alloc(void*, uint32_t bytes) {
    // Zeroed memory is part of the contract: the model's nodes and state blocks count on it for
    // the fields they never set.
    return calloc(1, bytes);
}
void Free(void*, void* block) {
    free(block);
}
void* CreateLock(void*) {
    return new (std::nothrow) std::mutex;
}
void DestroyLock(void*, void* lock) {
    delete static_cast<std::mutex*>(lock);
}
void Lock(void*, void* lock) {
    static_cast<std::mutex*>(lock)->lock();
}
void Unlock(void*, void* lock) {
    static_cast<std::mutex*>(lock)->unlock();
}

void Complete(void*, void* hostRequest, kxdrv::Outcome outcome) {
    Waiter* w = static_cast<Waiter*>(hostRequest);
    // A fork child inherits the driver with the calls its parent's threads hold in it; those
    // threads, and so their waiters, are not in the child.
    if (w->process != getpid()) return;
    std::lock_guard<std::mutex> hold(w->mutex);
    w->outcome = outcome;
    w->finished = true;
    w->done.notify_all();
}

// Only records the period and wakes the timer thread; 0 parks it. Setting the period already in
// force does not disturb the running schedule.
void SetTimer(void* context, uint32_t periodUs) {
    Driver::Device* d = static_cast<Driver::Device*>(context);
    std::lock_guard<std::mutex> hold(d->timerMutex);
    d->timerPeriod = periodUs;
    d->timerChanged.notify_all();
}

DWORD ErrorOf(kxdrv::DeviceError e) {
    switch (e) {
        case kxdrv::DeviceError::UnknownCode:
            return ERROR_NOT_SUPPORTED;
        case kxdrv::DeviceError::BufferTooSmall:
            return ERROR_INSUFFICIENT_BUFFER;
        case kxdrv::DeviceError::Aborted:
            return ERROR_OPERATION_ABORTED;
        case kxdrv::DeviceError::Closed:
        case kxdrv::DeviceError::None:
            break;
    }
    return ERROR_GEN_FAILURE;
}

// A handle is an owner in the core: what comes through it is its own, and its process's.
void* OpenHandle(void* device) {
    Driver::Device* d = static_cast<Driver::Device*>(device);
    std::lock_guard<std::mutex> hold(d->mutex);
    if (d->detached) return nullptr;
    uint32_t process = d->openingProcess ? d->openingProcess : uint32_t(getpid());
    kxdrv::Owner* owner = kxdrv::OpenOwner(d->core, process);
    if (owner) ++d->handles;
    return owner;
}

// The handle's last user has gone (compat closes a handle once no call on it is in flight), so
// its cleanup and the freeing of its record are one step. After a detach the core, and with it
// the record, is already gone.
void CloseHandleOf(void* device, void* handle) {
    Driver::Device* d = static_cast<Driver::Device*>(device);
    bool last;
    {
        std::lock_guard<std::mutex> hold(d->mutex);
        if (d->core) kxdrv::CloseOwner(d->core, static_cast<kxdrv::Owner*>(handle));
        --d->handles;
        last = d->Unused();
    }
    if (last) delete d;
}

BOOL Control(void* device, void* handle, DWORD code, const void* in, DWORD inLength, void* out,
             DWORD outLength, DWORD* returned) {
    Driver::Device* d = static_cast<Driver::Device*>(device);
    *returned = 0;
    {
        std::lock_guard<std::mutex> hold(d->mutex);
        if (d->detached) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        ++d->inFlight;
    }
    Waiter waiter;
    {
        std::lock_guard<std::mutex> hold(d->mutex);
        d->waiters.push_back(&waiter);
    }
    kxdrv::Request request{
        code, in, inLength, out, outLength, &waiter, static_cast<kxdrv::Owner*>(handle)};
    kxdrv::Outcome outcome = kxdrv::Process(d->core, request);
    if (outcome.status == kxdrv::Status::Pending) {
        std::unique_lock<std::mutex> hold(waiter.mutex);
        waiter.done.wait(hold, [&] { return waiter.finished; });
        outcome = waiter.outcome;
    }
    {
        std::lock_guard<std::mutex> hold(d->mutex);
        d->waiters.erase(std::find(d->waiters.begin(), d->waiters.end(), &waiter));
        if (--d->inFlight == 0) d->idle.notify_all();
    }
    if (outcome.status == kxdrv::Status::Failed) {
        SetLastError(ErrorOf(outcome.error));
        return FALSE;
    }
    *returned = outcome.written;
    return TRUE;
}

// The core fails the request if it still holds it; one not yet held is left alone, as an I/O
// cancel on Windows leaves a request that has no cancel routine yet.
void Cancel(void* device, void*, DWORD thread) {
    Driver::Device* d = static_cast<Driver::Device*>(device);
    std::lock_guard<std::mutex> hold(d->mutex);  // keeps the waiter from leaving meanwhile
    for (Waiter* w : d->waiters) {
        // Completion takes the waiter's mutex while the device mutex is held here. Control keeps
        // to that order by dropping the waiter's mutex before it takes the device's.
        if (w->thread == thread) kxdrv::Cancel(d->core, w);
    }
}

const KxCancellableDeviceOps kOps = {{OpenHandle, CloseHandleOf, Control}, Cancel};

}  // namespace

void Driver::Device::TimerLoop() {
    std::unique_lock<std::mutex> hold(timerMutex);
    Clock::time_point next = Clock::now();
    while (!timerQuit) {
        if (timerPeriod == 0) {
            // Needs no predicate: after any wake-up the loop tests quit and period again.
            timerChanged.wait(hold);
            next = Clock::now();
            continue;
        }
        uint32_t period = timerPeriod;
        next += std::chrono::microseconds(period);
        // Deadlines are absolute, so the rate holds however long a tick takes.
        if (timerChanged.wait_until(hold, next,
                                    [&] { return timerQuit || timerPeriod != period; })) {
            // A changed period starts counting from now instead of from the old deadline.
            next = Clock::now();
            continue;
        }
        // The tick runs without timerMutex, so SetTimer can be called meanwhile, even from within
        // the tick, without deadlock. A quit set during the tick is seen at the loop test.
        hold.unlock();
        kxdrv::OnActivityTimer(core);
        hold.lock();
    }
}

std::unique_ptr<Driver> Driver::Start(const char* path) {
    Device* d = new Device;
    kxdrv::CoreHost host{d, Alloc, Free, CreateLock, DestroyLock, Lock, Unlock, Complete, SetTimer};
    d->core = kxdrv::CreateCore(&host);
    if (!d->core) {
        delete d;
        return nullptr;
    }
    // The thread starts before the attach, because a request may set the timer as soon as the path
    // is reachable.
    d->timer = std::thread([d] { d->TimerLoop(); });
    if (!KxAttachCancellableDevice(path, &kOps, d)) {
        {
            std::lock_guard<std::mutex> hold(d->timerMutex);
            d->timerQuit = true;
            d->timerChanged.notify_all();
        }
        // The loop calls into the core, so it must have ended before the core is destroyed.
        d->timer.join();
        kxdrv::DestroyCore(d->core);
        delete d;
        return nullptr;
    }
    return std::unique_ptr<Driver>(new Driver(path, d));
}

// The order matters: detach the path, refuse new calls, end the timer thread, drain the calls in
// flight, and only then destroy the core.
Driver::~Driver() {
    Device* d = device_;
    KxDetachDevice(path_.c_str());
    {
        std::lock_guard<std::mutex> hold(d->mutex);
        d->detached = true;
    }
    {
        std::lock_guard<std::mutex> hold(d->timerMutex);
        d->timerQuit = true;
        d->timerChanged.notify_all();
    }
    d->timer.join();
    // A call that got in before the flag may still hold a fetch after the first sweep, so
    // sweep until every call has left.
    std::unique_lock<std::mutex> hold(d->mutex);
    while (d->inFlight) {
        hold.unlock();
        kxdrv::FailHeldFetches(d->core);
        hold.lock();
        // The timeout brings the loop back to sweep again, since a call that becomes held after a
        // sweep signals nothing.
        d->idle.wait_for(hold, std::chrono::milliseconds(10), [&] { return d->inFlight == 0; });
    }
    kxdrv::DestroyCore(d->core);
    d->core = nullptr;
    d->attached = false;
    bool last = d->Unused();
    hold.unlock();
    // When last is false, a closing handle may already have freed the device, so nothing may touch
    // it after the unlock.
    if (last) delete d;
}

std::vector<ObjectInfo> Driver::Objects() const {
    uint32_t n = kxdrv::Snapshot(device_->core, nullptr, 0);
    // Ids can appear between the two snapshots, hence 16 spare entries. The loop is bounded by
    // both numbers: with 20 ids counted first the buffer holds 36, and a second count of 40 would
    // still stop at 36.
    std::vector<kxdrv::IdInfo> ids(n + 16);
    n = kxdrv::Snapshot(device_->core, ids.data(), uint32_t(ids.size()));
    std::vector<ObjectInfo> objects;
    for (uint32_t i = 0; i < n && i < ids.size(); ++i) {
        const kxdrv::IdInfo& x = ids[i];
        objects.push_back(
            ObjectInfo{x.id, x.interfaceType, x.wireIface, x.refCount, x.node, x.ordinal, x.name});
    }
    return objects;
}

ReclaimedCounts Driver::Reclaimed() const {
    kxdrv::Reclaimed r = kxdrv::GetReclaimed(device_->core);
    return ReclaimedCounts{r.references, r.registrations, r.heldFetches, r.activitySources};
}

void Driver::AttributeOpensTo(uint32_t processId) {
    std::lock_guard<std::mutex> hold(device_->mutex);
    device_->openingProcess = processId;
}

EventCounters Driver::Counters() const {
    kxdrv::Counters c = kxdrv::GetCounters(device_->core);
    return EventCounters{c.eventsQueued,    c.eventsDelivered, c.eventsPending, c.eventsDropped,
                         c.eventsDiscarded, c.registrations,   c.heldFetches};
}

uint32_t Driver::CallbackManagerId() const {
    return kxdrv::CallbackManagerId(device_->core);
}

int32_t Driver::StartActivity(uint32_t eventsPerSecond, uint32_t target) {
    return kxdrv::SetActivityRate(device_->core, eventsPerSecond, target);
}

int32_t Driver::EmitActivity(uint32_t ticks, uint32_t target) {
    return kxdrv::EmitActivity(device_->core, ticks, target);
}

int32_t Driver::StopActivity() {
    return kxdrv::SetActivityRate(device_->core, 0, 0);
}

}  // namespace kxdriver
