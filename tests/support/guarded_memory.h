// The caller's memory for a call under test, between guard bytes. It is compared whole, so a
// byte written outside the outputs, or beyond either end, shows up.
#pragma once

#include <windows.h>

#include "support/wire_bytes.h"

namespace kxtest {

class GuardedMemory {
  public:
    static constexpr size_t kGuardBytes = 32;
    static constexpr size_t kBytes = 4096 + 64;
    static constexpr BYTE kGuard = 0xC5;

    BYTE* data() { return arena_.data() + kGuardBytes; }

    // Guard bytes, content, guard bytes to the end.
    void Load(const Memory& content);
    void Expect(const Memory& content, const char* what = "caller's memory") const;

    // Every byte, guards included.
    const Memory& Contents() const { return arena_; }

  private:
    Memory Image(const Memory& content) const;

    Memory arena_ = Memory(kGuardBytes + kBytes + kGuardBytes);
};

}  // namespace kxtest
