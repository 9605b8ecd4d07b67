// The substitute adapter driver as a kernel-mode driver: one device, reached by both paths the
// server opens, answering IOCTL_PROXY_CALL through the portable core. The path with a name below
// the driver's own ("\\.\QXPROXY\IDriver") needs a directory object holding a link, because a
// name below a device object is not looked up the same way everywhere.
#include "device_state.h"

namespace kxwdm {
namespace {

const wchar_t kDeviceName[] = L"\\Device\\Kestrix";
const wchar_t kDirectoryName[] = L"\\DosDevices\\QXPROXY";
const wchar_t kDriverLink[] = L"\\DosDevices\\QXPROXY\\IDriver";
const wchar_t kLegacyLink[] = L"\\DosDevices\\kestrix";

UNICODE_STRING Name(const wchar_t* text) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, text);
    return name;
}

NTSTATUS CompleteNow(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

kxdrv::Owner* OwnerOf(PIRP irp) {
    return static_cast<kxdrv::Owner*>(IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext);
}

// Each file object is an owner in the core, of the process that opened it: a create reaches
// the top driver in the context of the thread that opens (Wine reports the client's id there
// too, and has no IoGetRequestorProcessId). The device has no names below it: one (which only a
// path through the device's own name carries) is refused, as FILE_DEVICE_SECURE_OPEN has the
// I/O manager check the device's security for it.
NTSTATUS NTAPI Create(PDEVICE_OBJECT object, PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (file->FileName.Length != 0) return CompleteNow(irp, STATUS_ACCESS_DENIED, 0);
    ULONG process = ULONG(ULONG_PTR(PsGetCurrentProcessId()));
    kxdrv::Owner* owner = kxdrv::OpenOwner(DeviceOf(object).core, process);
    if (!owner) return CompleteNow(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    file->FsContext = owner;
    return CompleteNow(irp, STATUS_SUCCESS, 0);
}

// The last handle of a file object is closing: its held fetches end with it, and what it holds
// (with its process's last handle, what the process holds) is given back. Requests still in
// flight on it fail from here on.
NTSTATUS NTAPI Cleanup(PDEVICE_OBJECT object, PIRP irp) {
    DeviceState& device = DeviceOf(object);
    CancelHeldOf(device, IoGetCurrentIrpStackLocation(irp)->FileObject);
    kxdrv::CleanupOwner(device.core, OwnerOf(irp));
    return CompleteNow(irp, STATUS_SUCCESS, 0);
}

// No request can reach the file object any more: its record goes.
NTSTATUS NTAPI Close(PDEVICE_OBJECT object, PIRP irp) {
    kxdrv::CloseOwner(DeviceOf(object).core, OwnerOf(irp));
    return CompleteNow(irp, STATUS_SUCCESS, 0);
}

// METHOD_BUFFERED: request and reply share the system buffer, which the core allows.
NTSTATUS NTAPI DeviceControl(PDEVICE_OBJECT object, PIRP irp) {
    DeviceState& device = DeviceOf(object);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    void* buffer = irp->AssociatedIrp.SystemBuffer;
    irp->Tail.Overlay.DriverContext[0] = nullptr;  // no hold flags yet
    kxdrv::Request request{stack->Parameters.DeviceIoControl.IoControlCode,
                           buffer,
                           stack->Parameters.DeviceIoControl.InputBufferLength,
                           buffer,
                           stack->Parameters.DeviceIoControl.OutputBufferLength,
                           irp,
                           OwnerOf(irp)};
    kxdrv::Outcome outcome = kxdrv::Process(device.core, request);
    if (outcome.status == kxdrv::Status::Pending) return HoldRequest(device, irp);
    return CompleteNow(irp, StatusOf(outcome),
                       outcome.status == kxdrv::Status::Done ? outcome.written : 0);
}

// Undoes whatever DriverEntry got done, in reverse: names first, so nothing new opens.
void TearDown(PDEVICE_OBJECT object) {
    DeviceState& device = DeviceOf(object);
    if (device.legacyLink) {
        UNICODE_STRING link = Name(kLegacyLink);
        IoDeleteSymbolicLink(&link);
    }
    if (device.driverLink) {
        UNICODE_STRING link = Name(kDriverLink);
        IoDeleteSymbolicLink(&link);
    }
    if (device.directory) {
        ZwMakeTemporaryObject(device.directory);  // it goes with its last handle
        ZwClose(device.directory);
    }
    StopActivityTimer(device);
    kxdrv::DestroyCore(device.core);  // fails the fetches still held
    DbgPrint("kestrix: unloaded, %ld pool blocks in use\n", device.blocksInUse);
    IoDeleteDevice(object);
}

NTSTATUS Publish(DeviceState& device) {
    UNICODE_STRING target = Name(kDeviceName);
    UNICODE_STRING directory = Name(kDirectoryName);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &directory,
                               OBJ_OPENIF | OBJ_PERMANENT | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    NTSTATUS status = ZwCreateDirectoryObject(&device.directory, DIRECTORY_ALL_ACCESS, &attributes);
    if (!NT_SUCCESS(status)) {
        device.directory = nullptr;
        return status;
    }
    UNICODE_STRING driverLink = Name(kDriverLink);
    status = IoCreateSymbolicLink(&driverLink, &target);
    if (!NT_SUCCESS(status)) return status;
    device.driverLink = true;
    UNICODE_STRING legacyLink = Name(kLegacyLink);
    status = IoCreateSymbolicLink(&legacyLink, &target);
    if (!NT_SUCCESS(status)) return status;
    device.legacyLink = true;
    return STATUS_SUCCESS;
}

void NTAPI Unload(PDRIVER_OBJECT driver) {
    if (driver->DeviceObject) TearDown(driver->DeviceObject);
}

}  // namespace
}  // namespace kxwdm

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    using namespace kxwdm;
    UNICODE_STRING name = Name(kDeviceName);
    PDEVICE_OBJECT object;
    NTSTATUS status = IoCreateDevice(driver, sizeof(DeviceState), &name, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &object);
    if (!NT_SUCCESS(status)) return status;
    DeviceState& device = DeviceOf(object);
    RtlZeroMemory(&device, sizeof device);
    InitBackend(device);
    kxdrv::CoreHost host = BackendOf(device);
    device.core = kxdrv::CreateCore(&host);
    status = device.core ? Publish(device) : STATUS_INSUFFICIENT_RESOURCES;
    if (!NT_SUCCESS(status)) {
        TearDown(object);
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = Create;
    driver->MajorFunction[IRP_MJ_CLOSE] = Close;
    driver->MajorFunction[IRP_MJ_CLEANUP] = Cleanup;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DeviceControl;
    driver->DriverUnload = Unload;
    object->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}
