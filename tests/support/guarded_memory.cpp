#include "support/guarded_memory.h"

namespace kxtest {

// In place: rows hold addresses into the arena, so its storage must never move.
void GuardedMemory::Load(const Memory& content) {
    const Memory image = Image(content);
    for (size_t i = 0; i < image.size(); ++i) arena_[i] = image[i];
}

void GuardedMemory::Expect(const Memory& content, const char* what) const {
    ExpectSameBytes(Image(content), arena_, what);
}

Memory GuardedMemory::Image(const Memory& content) const {
    Memory image(arena_.size(), kGuard);
    for (size_t i = 0; i < content.size(); ++i) image[kGuardBytes + i] = content[i];
    return image;
}

}  // namespace kxtest
