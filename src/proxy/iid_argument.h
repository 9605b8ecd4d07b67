#pragma once

#include <objbase.h>

namespace kx {

// A C client passes a REFIID as a pointer, which may be null. The test takes the reference's
// address (passing the reference on would bind it again, which must not happen to a null one),
// and hides it from the compiler, which may take such an address as never null.
inline bool IsNullIid(const IID* address) {
    __asm__("" : "+r"(address));
    return address == nullptr;
}

}  // namespace kx
