// Plain files behind CreateFileA, for the crash report and the registry store.
#include "kernel_object.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxcompat {
namespace {

DWORD Win32ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG:
            return ERROR_INVALID_NAME;
        default:
            return ERROR_GEN_FAILURE;
    }
}

class FileObject final : public KernelObject {
  public:
    explicit FileObject(int fd) : KernelObject(ObjectKind::File), fd_(fd) {}
    ~FileObject() override { close(fd_); }
    int fd() const { return fd_; }

  private:
    const int fd_;
};

}  // namespace

HANDLE CreateFileObject(LPCSTR path, DWORD desiredAccess, DWORD disposition, DWORD flags) {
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
    bool existed = access(path, F_OK) == 0;
    int fd = open(path, mode | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = InsertHandle(new FileObject(fd));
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
    off_t offset = distance;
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
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written,
                      LPOVERLAPPED /*overlapped*/) {
    ObjectRef<FileObject> object(file, ObjectKind::File);
    if (written) *written = 0;
    if (!object) return FALSE;
    DWORD done = 0;
    while (done < bytes) {
        ssize_t n = write(object->fd(), static_cast<const char*>(buffer) + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(Win32ErrorFromErrno(errno));
            if (written) *written = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read,
                     LPOVERLAPPED /*overlapped*/) {
    ObjectRef<FileObject> object(file, ObjectKind::File);
    if (read) *read = 0;
    if (!object) return FALSE;
    DWORD done = 0;
    while (done < bytes) {
        ssize_t n = ::read(object->fd(), static_cast<char*>(buffer) + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(Win32ErrorFromErrno(errno));
            if (read) *read = done;
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return TRUE;
}

}  // extern "C"
