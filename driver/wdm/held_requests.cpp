// Held fetches as pending IRPs in a queue of our own with a cancel routine. Once the core has
// answered Pending it calls CompleteHeld for that IRP exactly once, from any thread: when a
// block is ready, when the stop arrives, or from Cancel. Two parties may then be left holding
// the IRP, the core's completion and a canceller (the cancel routine, or cleanup); whichever
// of them comes last completes it, so neither touches an IRP the other has completed.
#include "device_state.h"

namespace kxwdm {
namespace {

enum HoldFlags : ULONG {
    kQueued = 1,      // on the device's held list, IoMarkIrpPending done
    kCoreDone = 2,    // the core has completed it; status and information are final
    kCancelDone = 4,  // a canceller took its cancel routine and has finished with the core
};

// The hold flags live in DriverContext[0]; the final status and information go straight into
// IoStatus, which is ours until the IRP completes.
ULONG FlagsOf(PIRP irp) {
    return ULONG(reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[0]));
}

void AddFlags(PIRP irp, ULONG flags) {
    irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(ULONG_PTR(FlagsOf(irp) | flags));
}

// Called by whichever canceller took the IRP's cancel routine.
void CancelInCore(DeviceState& device, PIRP irp) {
    kxdrv::Cancel(device.core, irp);  // completes through CompleteHeld if it was still held
    KIRQL irql;
    KeAcquireSpinLock(&device.heldLock, &irql);
    AddFlags(irp, kCancelDone);
    bool last = FlagsOf(irp) & kCoreDone;
    if (last) RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&device.heldLock, irql);
    if (last) IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void NTAPI CancelRoutine(PDEVICE_OBJECT object, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    CancelInCore(DeviceOf(object), irp);
}

}  // namespace

NTSTATUS StatusOf(const kxdrv::Outcome& outcome) {
    if (outcome.status == kxdrv::Status::Done) return STATUS_SUCCESS;
    switch (outcome.error) {
        case kxdrv::DeviceError::UnknownCode:
            return STATUS_NOT_SUPPORTED;
        case kxdrv::DeviceError::BufferTooSmall:
            return STATUS_BUFFER_TOO_SMALL;
        case kxdrv::DeviceError::Aborted:
            return STATUS_CANCELLED;  // ERROR_OPERATION_ABORTED in user mode
        case kxdrv::DeviceError::Closed:
        case kxdrv::DeviceError::None:
            break;
    }
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS HoldRequest(DeviceState& device, PIRP irp) {
    KIRQL irql;
    KeAcquireSpinLock(&device.heldLock, &irql);
    if (FlagsOf(irp) & kCoreDone) {
        // Completed on another thread before we got here: an ordinary synchronous answer.
        KeReleaseSpinLock(&device.heldLock, irql);
        NTSTATUS status = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    IoMarkIrpPending(irp);
    InsertTailList(&device.held, &irp->Tail.Overlay.ListEntry);
    AddFlags(irp, kQueued);
    IoSetCancelRoutine(irp, CancelRoutine);
    // Cancelled before the routine was set: nobody else will call it, so we are the canceller.
    bool cancelNow = irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr;
    KeReleaseSpinLock(&device.heldLock, irql);
    if (cancelNow) CancelInCore(device, irp);
    return STATUS_PENDING;
}

void CompleteHeld(void* context, void* hostRequest, kxdrv::Outcome outcome) {
    DeviceState& device = *static_cast<DeviceState*>(context);
    PIRP irp = static_cast<PIRP>(hostRequest);
    KIRQL irql;
    KeAcquireSpinLock(&device.heldLock, &irql);
    irp->IoStatus.Status = StatusOf(outcome);
    irp->IoStatus.Information = outcome.status == kxdrv::Status::Done ? outcome.written : 0;
    AddFlags(irp, kCoreDone);
    // A canceller that took the cancel routine completes it, unless it has already finished.
    ULONG flags = FlagsOf(irp);
    bool last =
        (flags & kQueued) && (IoSetCancelRoutine(irp, nullptr) != nullptr || (flags & kCancelDone));
    if (last) RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&device.heldLock, irql);
    if (last) IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void CancelHeldOf(DeviceState& device, PFILE_OBJECT file) {
    for (;;) {
        PIRP found = nullptr;
        KIRQL irql;
        KeAcquireSpinLock(&device.heldLock, &irql);
        for (PLIST_ENTRY e = device.held.Flink; e != &device.held; e = e->Flink) {
            PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
            // An IRP whose routine is already taken is being cancelled by someone else.
            if (IoGetCurrentIrpStackLocation(irp)->FileObject == file &&
                IoSetCancelRoutine(irp, nullptr) != nullptr) {
                found = irp;
                break;
            }
        }
        KeReleaseSpinLock(&device.heldLock, irql);
        if (!found) return;
        CancelInCore(device, found);
    }
}

}  // namespace kxwdm
