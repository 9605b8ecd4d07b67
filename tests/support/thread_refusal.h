// CreateThread refused for the scope of one object, as AllocationHook refuses GlobalAlloc: the
// destructor removes the hook, so a failed assertion cannot leave it installed.
#pragma once

#include <kxtesthooks.h>

namespace kxtest {

class ThreadRefusal {
  public:
    ThreadRefusal() {
        KxSetThreadHook([](SIZE_T) -> BOOL { return FALSE; });
    }
    ~ThreadRefusal() { KxSetThreadHook(nullptr); }
    ThreadRefusal(const ThreadRefusal&) = delete;
    ThreadRefusal& operator=(const ThreadRefusal&) = delete;
};

}  // namespace kxtest
