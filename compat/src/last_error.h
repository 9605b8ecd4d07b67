// The calling thread's last error, for the layer's own functions: a plain store into
// initial-exec TLS, with no call through the exported SetLastError and no TLS lookup call.
#pragma once

#include <windows.h>

namespace kxcompat {

extern __thread DWORD lastError __attribute__((tls_model("initial-exec")));

inline void StoreLastError(DWORD error) {
    lastError = error;
}

}  // namespace kxcompat
