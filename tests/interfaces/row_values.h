// The values rows are written with: the caller's before a call, the driver's in its reply, and
// reply bytes the proxy must not read.
#pragma once

#include "support/wire_bytes.h"

namespace kxtest {

constexpr DWORD kSent = 0xDEAD0000;
constexpr DWORD kReply = 0x0B0B0000;
inline const Memory kNone;
inline const Memory kUnread = Words({0xEEEEEEEE});
inline const Memory kStale = Words({0xDEADBEEF});  // an interface output before the call

inline Memory Sent(DWORD count) {
    return WordRun(count, kSent);
}
inline Memory Replied(DWORD count) {
    return WordRun(count, kReply);
}

}  // namespace kxtest
