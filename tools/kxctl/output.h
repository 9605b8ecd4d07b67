// Standard output, whose loss is kxctl's failure: every write goes through here, the first
// error is kept, and the end of a run turns it into the one line on stderr and exit status 1.
#ifndef KXCTL_OUTPUT_H
#define KXCTL_OUTPUT_H

#include <stddef.h>

#include <string>

namespace kxctl {

// Writes through stdio (the platform's line ends); false once any write has failed. Any thread.
bool WriteOut(const char* data, size_t size);
inline bool WriteOut(const std::string& text) {
    return WriteOut(text.data(), text.size());
}

// Empty while every write succeeded; else what failed, e.g. "No space left on device".
std::string OutputError();

// Flushes standard output; throws Failure("writing standard output: ...") when anything written
// was lost.
void FinishOutput();

}  // namespace kxctl

#endif
