// The kernel-mode shell's device extension, and what its units share. The core sees the kernel
// only through the CoreHost table that backend.cpp fills: nonpaged pool, spin locks (the
// activity timer's DPC and cancel routines take the core lock at DISPATCH_LEVEL), a kernel
// timer with a DPC, and the completion of held IRPs (held_requests.cpp).
#ifndef KXDRIVER_WDM_DEVICE_STATE_H
#define KXDRIVER_WDM_DEVICE_STATE_H

#include <ntddk.h>

#include "core.h"

namespace kxwdm {

struct DeviceState {
    kxdrv::Core* core;
    LONG blocksInUse;     // pool blocks the core holds
    KSPIN_LOCK heldLock;  // guards `held` and the hold state of every IRP on it
    LIST_ENTRY held;      // IRPs the core holds, linked through Tail.Overlay.ListEntry
    KTIMER activityTimer;
    KDPC activityDpc;
    HANDLE directory;  // the directory object of the path with a name below it; 0 if none
    bool driverLink;
    bool legacyLink;
};

inline DeviceState& DeviceOf(PDEVICE_OBJECT object) {
    return *static_cast<DeviceState*>(object->DeviceExtension);
}

// backend.cpp
void InitBackend(DeviceState& device);
kxdrv::CoreHost BackendOf(DeviceState& device);
// Cancels the activity timer and waits for a DPC already running.
void StopActivityTimer(DeviceState& device);

// held_requests.cpp
NTSTATUS StatusOf(const kxdrv::Outcome& outcome);
// For an IRP the core answered Pending: keeps it, cancellable, until the core completes it.
NTSTATUS HoldRequest(DeviceState& device, PIRP irp);
// CoreHost::complete.
void CompleteHeld(void* context, void* hostRequest, kxdrv::Outcome outcome);
// Cancels every held IRP of a file object whose last handle is closing.
void CancelHeldOf(DeviceState& device, PFILE_OBJECT file);

}  // namespace kxwdm

#endif
