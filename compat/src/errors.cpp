#include "last_error.h"

namespace kxcompat {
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
