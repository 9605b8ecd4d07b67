// Every image Windows loads is PE, which the crash reporter reads itself.
#include "crash/host_image.h"

namespace kx {

bool FindHostImageSegment(const BYTE*, DWORD, DWORD*, DWORD*) {
    return false;
}

}  // namespace kx
