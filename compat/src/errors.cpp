/*
 * Keeps the last Win32 error for each thread and folds POSIX error numbers into the smaller set of
 * Win32 codes.
 */
#include "errors.h"

#include <errno.h>

#include "last_error.h"

namespace kxcompat {
// Initial-exec storage is reached without a call into the dynamic loader, so access from a signal
// handler cannot trigger a lazy allocation.
__thread DWORD lastError __attribute__((tls_model("initial-exec"))) = ERROR_SUCCESS;
}

extern "C" {
DWORD WINAPI GetLastError(void) {
    return kxcompat::lastError;
}
void WINAPI SetLastError(DWORD error) {
    kxcompat::StoreLastError(error);
}
}

namespace kxcompat {

DWORD Win32ErrorFromErrno(int error, Missing missing) {
    switch (error) {
        case ENOENT:
            return missing == Missing::File ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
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
        // pthread_create returns EAGAIN when resources for another thread run out, hence a
        // shortage here rather than a hint to retry.
        case EAGAIN:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG:
            return ERROR_INVALID_NAME;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        default:
            return ERROR_GEN_FAILURE;
    }
}

}  // namespace kxcompat
