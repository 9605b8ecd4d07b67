// How the scripted device of the server-side targets answers from the fuzz input.
#pragma once

#include <windows.h>

#include "harness/fuzz_input.h"
#include "support/scripted_device.h"

namespace kxfuzz {

// Any answer to a request that offers replyLength bytes: a failed device call (with or without
// an error code), or a reply of any length up to the offered one whose hr is most often plain
// success or a plain failure, the rest of its bytes from the input.
kxtest::Answer ArbitraryAnswer(FuzzInput& in, DWORD replyLength);

// The reply {words...}.
kxtest::Answer WordsAnswer(std::initializer_list<DWORD> words);

}  // namespace kxfuzz
