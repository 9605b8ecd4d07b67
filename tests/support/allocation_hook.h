// A GlobalAlloc hook for the scope of one object: it counts the calls made while it lives and
// fails the ones its rule picks. The destructor removes it, so a failed assertion cannot leave
// it installed for the next test.
#pragma once

#include <windows.h>

#include <functional>

namespace kxtest {

class AllocationHook {
  public:
    // ordinal counts the calls from 0; true fails that call.
    using Rule = std::function<bool(int ordinal, SIZE_T bytes)>;
    // Which threads' calls the hook sees. Seeing only the thread that made it keeps a run whose
    // other threads allocate meanwhile (a worker) from depending on their timing.
    enum class Threads { All, Mine };

    AllocationHook();  // counts, fails none
    explicit AllocationHook(Rule fails, Threads threads = Threads::All);
    ~AllocationHook();
    AllocationHook(const AllocationHook&) = delete;
    AllocationHook& operator=(const AllocationHook&) = delete;

    int calls() const;
    SIZE_T lastBytes() const;

    // The calls whose ordinal is a set bit of mask; ~0u fails every call.
    static Rule FailMask(unsigned mask);
    static Rule FailAll() { return FailMask(~0u); }
    static Rule FailSize(SIZE_T bytes);
};

}  // namespace kxtest
