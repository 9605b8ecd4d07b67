// A barrier that every running thread of the process passes, paid for by the caller alone:
// a thread that writes and then reads with only a compiler barrier between is ordered against
// a caller of ProcessBarrier as if both had fenced.
#pragma once

namespace kxcompat {

void ProcessBarrier();

}  // namespace kxcompat
