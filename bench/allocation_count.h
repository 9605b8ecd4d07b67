// Counts the allocations a piece of work makes: GlobalAlloc blocks through the Win32 layer's
// hook, and the C and C++ heap (malloc, calloc, realloc, operator new) in the whole process.
// The heap is counted only where the program's own malloc replaces the C library's, which a
// sanitizer build does not allow.
#pragma once

#include <windows.h>

namespace kxbench {

struct Allocations {
    long global;
    long heap;
};

constexpr bool kCountsHeap =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

void StartCounting();
Allocations StopCounting();

// The allocations work() made on any thread while it ran.
template <class Work>
Allocations CountAllocations(Work work) {
    StartCounting();
    work();
    return StopCounting();
}

}  // namespace kxbench
