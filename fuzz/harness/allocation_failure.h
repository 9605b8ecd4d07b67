#pragma once

#include <windows.h>

namespace kxfuzz {

// Makes GlobalAlloc calls of this thread fail, through the tests' allocation hook: the one
// numbered k from now (from 1), or none for k = 0. Allocations of other threads are never
// failed, so a worker running meanwhile cannot make a run depend on timing.
void FailAllocationOnThisThread(DWORD k);

}  // namespace kxfuzz
