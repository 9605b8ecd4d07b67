// Plain files behind CreateFileA, for the crash report and the registry store.
#include "errors.h"
#include "fault_context.h"
#include "handle_call.h"
#include "kernel_object.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxcompat {
namespace {

// Opens, reads, writes and positions POSIX files behind Win32 handles. CreateFileObject turns the
// Win32 arguments into open flags, wraps the descriptor in a FileObject and returns a handle to
// it. The later calls reach that object through ObjectRef, which comes back empty, with the last
// error set, for a handle that is closed or of another kind. Reads and writes run through one
// loop, Transfer, and share with SetFilePointer the descriptor's single file position.
class FileObject final : public KernelObject {
  public:
    explicit FileObject(int fd) : KernelObject(ObjectKind::File), fd_(fd) {}
    // The object owns the descriptor, so whoever has handed one to a FileObject must not close it
    // as well.
    ~FileObject() override { close(fd_); }
    int fd() const { return fd_; }

  private:
    const int fd_;
};

// Moves all bytes unless the file ends (reads) or fails; *done tells how far it got.
template <class Io>
BOOL Transfer(HANDLE file, void* buffer, DWORD bytes, LPDWORD done, Io io) {
    ObjectRef<FileObject> object(file, ObjectKind::File);
    // Cleared before the handle is checked, so a call on a bad handle still reports 0 bytes.
    if (done) *done = 0;
    if (!object) return FALSE;
    DWORD moved = 0;
    BOOL ok = TRUE;
    while (moved < bytes) {
        ssize_t n = io(object->fd(), static_cast<char*>(buffer) + moved, bytes - moved);
        // A signal arrived before anything moved: try again from the same place.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(Win32ErrorFromErrno(errno));
            ok = FALSE;
            break;
        }
        // The end of the file is a success with a short count: asking for 100 bytes with 30 left
        // gives TRUE and 30.
        if (n == 0) break;
        moved += static_cast<DWORD>(n);
    }
    // Also set after a failure, so the caller learns how many bytes moved before it.
    if (done) *done = moved;
    return ok;
}

}  // namespace

HANDLE CreateFileObject(LPCSTR path, DWORD desiredAccess, DWORD disposition, DWORD flags) {
    // Without GENERIC_WRITE the file is opened for reading, even when no access is asked for.
    int mode = (desiredAccess & GENERIC_WRITE)
                   ? ((desiredAccess & GENERIC_READ) ? O_RDWR : O_WRONLY)
                   : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW:
            mode |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            mode |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            mode |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            mode |= O_TRUNC;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    if (flags & FILE_FLAG_WRITE_THROUGH) mode |= O_SYNC;
    // Asked before the open, since O_CREAT would make the file and hide whether it was there.
    bool existed = access(path, F_OK) == 0;
    int fd = open(path, mode | O_CLOEXEC, 0644);
    if (fd < 0) {
        // With O_CREAT an absent file is no error, so "not found" must then mean an absent
        // directory.
        SetLastError(
            Win32ErrorFromErrno(errno, mode & O_CREAT ? Missing::Directory : Missing::File));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    // The ordinary path allocates and takes the table's lock, which the interrupted code may hold.
    if (HandlingFault()) {
        handle = InsertReservedHandle<FileObject>(fd);
    } else if (auto* file = new (std::nothrow) FileObject(fd)) {
        handle = InsertHandle(file);
    } else {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        if (HandlingFault()) {
            close(fd);  // a file object, had there been one, closed it
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        }
        return INVALID_HANDLE_VALUE;
    }
    // Windows reports an existing file for the dispositions that may create one.
    bool mayCreate = disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS;
    SetLastError(mayCreate && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace kxcompat

using namespace kxcompat;

extern "C" {

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    ObjectRef<FileObject> object(file, ObjectKind::File);
    if (!object) return INVALID_SET_FILE_POINTER;
    // Without a high half the distance is signed: -16 moves back 16 bytes.
    off_t offset = distance;
    // With one, only the high half carries the sign and the low half is taken as unsigned: -1 and
    // 0xFFFFFFF0 together make -16.
    if (distanceHigh)
        offset = static_cast<off_t>((static_cast<ULONGLONG>(*distanceHigh) << 32) |
                                    static_cast<DWORD>(distance));
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (method > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = lseek(object->fd(), offset, whence[method]);
    if (position < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(position) >> 32);
    // The low half of a valid position can equal INVALID_SET_FILE_POINTER; a cleared last error
    // lets the caller tell it from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written,
                      LPOVERLAPPED /*overlapped*/) {
    return Transfer(file, const_cast<void*>(buffer), bytes, written,
                    [](int fd, char* at, size_t count) { return write(fd, at, count); });
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read,
                     LPOVERLAPPED /*overlapped*/) {
    return Transfer(file, buffer, bytes, read,
                    [](int fd, char* at, size_t count) { return ::read(fd, at, count); });
}

}  // extern "C"
