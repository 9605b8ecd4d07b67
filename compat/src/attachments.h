// The devices a host has attached, by path. Opens look them up and open them without a lock
// or a write to anything shared; attaches and detaches, which are rare, pay for that.
#pragma once

#include <kxdevice.h>

namespace kxcompat {

struct Attachment {
    const KxDeviceOps* ops;
    KxCancelProc cancel;
    void* device;
    DWORD instance;  // unique to this attachment in the process, never 0
};
struct AttachmentEntry;

// false when the path is taken (Win32 names ignore case) or there is no memory.
bool AddAttachment(const char* path, const KxDeviceOps* ops, KxCancelProc cancel, void* device);

// false when nothing is attached at path. Returns once no open of it is in flight: the host
// may then free the device.
bool RemoveAttachment(const char* path);

// The attachment at a path, kept for the scope of one open of it (the host's open runs inside).
class AttachmentOpen {
  public:
    explicit AttachmentOpen(const char* path);
    ~AttachmentOpen();
    AttachmentOpen(const AttachmentOpen&) = delete;
    AttachmentOpen& operator=(const AttachmentOpen&) = delete;
    const Attachment* get() const;  // null when nothing is attached at the path

  private:
    AttachmentEntry* entry_ = nullptr;
    bool nested_ = false;  // inside another open on this thread: counted instead of marked
};

}  // namespace kxcompat
