// The one translation of POSIX errors (errno, and the pthread results that share its values)
// into Win32 error codes.
#pragma once

#include <windows.h>

namespace kxcompat {

// What ENOENT means for the failed call: its file is missing, or, for a call that creates the
// file, a directory on its path.
enum class Missing { File, Directory };

// ERROR_GEN_FAILURE for an error without a Win32 counterpart.
DWORD Win32ErrorFromErrno(int error, Missing missing = Missing::File);

}  // namespace kxcompat
