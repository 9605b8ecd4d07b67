#pragma once

#include <objbase.h>

namespace kx {

// A C client passes a REFIID as a pointer, which may be null. The compiler may take a
// reference's address as never null, so the address is hidden from it before the test.
inline bool IsNullIid(REFIID riid) {
    const IID* address = &riid;
    __asm__("" : "+r"(address));
    return address == nullptr;
}

}  // namespace kx
