// The kernel's side of CoreHost: nonpaged pool, spin locks and the activity timer as a periodic
// kernel timer whose DPC runs the core's tick.
#include <string.h>

#include "device_state.h"

namespace kxwdm {
namespace {

// The first letter sits in the low byte, so pool tools show the tag as Kxst.
const ULONG kPoolTag = 'K' | 'x' << 8 | 's' << 16 | 't' << 24;

struct SpinLock {
    KSPIN_LOCK lock;
    KIRQL previous;  // written by the holder; the lock is not recursive
};

// Pool memory arrives with old contents, so it is cleared here to give the core the zeroed blocks
// it expects. Each success raises blocksInUse and Free lowers it, so the count returns to 0 when
// nothing is left allocated.
void* Alloc(void* context, uint32_t bytes) {
    void* block = ExAllocatePoolWithTag(NonPagedPool, bytes, kPoolTag);
    if (!block) return nullptr;
    memset(block, 0, bytes);
    InterlockedIncrement(&static_cast<DeviceState*>(context)->blocksInUse);
    return block;
}

void Free(void* context, void* block) {
    ExFreePoolWithTag(block, kPoolTag);
    InterlockedDecrement(&static_cast<DeviceState*>(context)->blocksInUse);
}

void* CreateLock(void* context) {
    SpinLock* l = static_cast<SpinLock*>(Alloc(context, sizeof(SpinLock)));
    if (l) KeInitializeSpinLock(&l->lock);
    return l;
}

void DestroyLock(void* context, void* lock) {
    Free(context, lock);
}

void Lock(void*, void* lock) {
    SpinLock* l = static_cast<SpinLock*>(lock);
    // The old IRQL goes into a local first and is stored once the lock is owned; a processor still
    // waiting must not overwrite the level the holder will restore.
    KIRQL previous;
    KeAcquireSpinLock(&l->lock, &previous);
    l->previous = previous;
}

void Unlock(void*, void* lock) {
    SpinLock* l = static_cast<SpinLock*>(lock);
    KeReleaseSpinLock(&l->lock, l->previous);
}

void SetTimer(void* context, uint32_t periodUs) {
    DeviceState* d = static_cast<DeviceState*>(context);
    if (periodUs == 0) {
        KeCancelTimer(&d->activityTimer);
        return;
    }
    LARGE_INTEGER due;
    // A negative due time means relative to now: 20000 us becomes -200000.
    due.QuadPart = -LONGLONG(periodUs) * 10;  // relative, in 100 ns units
    // The repeat period is in whole milliseconds, and 0 would make the timer fire just once, so
    // 500 us is raised to 1.
    LONG periodMs = periodUs < 1000 ? 1 : LONG(periodUs / 1000);
    KeSetTimerEx(&d->activityTimer, due, periodMs, &d->activityDpc);
}

// Runs as a DPC at DISPATCH_LEVEL, so nothing on this path may block or touch paged memory.
void NTAPI ActivityTick(PKDPC, PVOID context, PVOID, PVOID) {
    kxdrv::OnActivityTimer(static_cast<DeviceState*>(context)->core);
}

}  // namespace

// Must run before the core is created or the timer is set, since both the held list and the timer
// are used from then on.
void InitBackend(DeviceState& device) {
    KeInitializeSpinLock(&device.heldLock);
    InitializeListHead(&device.held);
    KeInitializeTimerEx(&device.activityTimer, NotificationTimer);
    KeInitializeDpc(&device.activityDpc, ActivityTick, &device);
}

kxdrv::CoreHost BackendOf(DeviceState& device) {
    return kxdrv::CoreHost{&device, Alloc,  Free,         CreateLock, DestroyLock,
                           Lock,    Unlock, CompleteHeld, SetTimer};
}

void StopActivityTimer(DeviceState& device) {
    KeCancelTimer(&device.activityTimer);
    // Cancelling does not recall a DPC already queued, so this waits until it has run. Call at
    // PASSIVE_LEVEL, once nothing can set the timer again and before the core is destroyed.
    KeFlushQueuedDpcs();
}

}  // namespace kxwdm
