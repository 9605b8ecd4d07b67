/* How a host gives the Win32 layer a device: CreateFileA on an attached path calls open,
 * DeviceIoControl calls control on the caller's thread (it may block), CloseHandle calls close
 * once the last call in flight on that handle has returned. Several threads may be inside
 * control on one handle at once. */
#ifndef KXDEVICE_H
#define KXDEVICE_H

#include <windows.h>

#define KXDEVICE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KxDeviceOps {
    void* (*open)(void* device); /* per-handle state; NULL refuses the open */
    void (*close)(void* device, void* handle);
    BOOL(*control)
    (void* device, void* handle, DWORD code, const void* in, DWORD inLength, void* out,
     DWORD outLength, DWORD* returned);
} KxDeviceOps;

/* path as CreateFileA sees it, e.g. "\\\\.\\QXPROXY\\IDriver"; FALSE when the path is taken */
KXDEVICE_API BOOL KxAttachDevice(const char* path, const KxDeviceOps* ops, void* device);
/* Asks the host to end the call that thread threadId has in flight on handle, if the host holds
 * it: that call then returns FALSE (ERROR_OPERATION_ABORTED is what a held fetch reports). A
 * call not yet held or already finished is left alone. Runs on the cancelling thread, while the
 * call in flight keeps the handle open. */
typedef void (*KxCancelProc)(void* device, void* handle, DWORD threadId);

/* A device whose held calls CancelSynchronousIo can end: the operations of KxAttachDevice, and
 * cancel. */
typedef struct KxCancellableDeviceOps {
    KxDeviceOps ops;
    KxCancelProc cancel;
} KxCancellableDeviceOps;

/* As KxAttachDevice, for a device that supports cancel. */
KXDEVICE_API BOOL KxAttachCancellableDevice(const char* path, const KxCancellableDeviceOps* ops,
                                            void* device);
/* Open handles stay usable until closed; new opens fail. FALSE when nothing is attached. */
KXDEVICE_API BOOL KxDetachDevice(const char* path);

/* The attachment a device handle was opened on: a number unique to each attach in the process
 * (a device detached and attached again at the same path is a new one), never 0; 0 for a
 * handle that is not an open device handle. A handle keeps its attachment's number after the
 * detach: what it reaches is the host that was attached when it was opened. */
KXDEVICE_API DWORD KxDeviceInstanceOf(HANDLE handle);

typedef BOOL (*KxAllocHook)(SIZE_T bytes);          /* FALSE makes that GlobalAlloc fail */
KXDEVICE_API void KxSetAllocHook(KxAllocHook hook); /* NULL removes it */

/* Number of GlobalAlloc blocks not yet freed, for leak checks in tests and tools. */
KXDEVICE_API SIZE_T KxGlobalBlocksInUse(void);

#ifdef __cplusplus
}
#endif

#endif
