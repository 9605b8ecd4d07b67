// What the wire tables share. Each *_table.cpp defines the rows of its interfaces (kWire<stem>);
// wire_table_test.cpp runs every row of every listed interface through every check of the
// fixture.
#pragma once

#include "support/wire_table.h"

namespace kxtest {

// The caller's u32 at word index i, and the address of its byte at offset.
inline DWORD* WordAt(BYTE* memory, size_t i) {
    return reinterpret_cast<DWORD*>(memory + 4 * i);
}
inline DWORD AddressAt(BYTE* memory, size_t offset) {
    return kx::AddressOf(memory + offset);
}

}  // namespace kxtest
