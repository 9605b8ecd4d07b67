// The process's mappings from /proc/self/maps, read with plain system calls into fixed
// storage: safe in a signal handler, where nothing may allocate or take a lock.
#pragma once

#include <windows.h>

#include <limits.h>

namespace kxcompat {

struct Mapping {
    ULONG_PTR start;
    ULONG_PTR end;
    ULONG_PTR offset;  // in the mapped file
    bool readable, writable, executable, shared;
    bool fileBacked;
    const char* path;  // "" when none, cut at PATH_MAX - 1 characters; valid during the visit
};

// Visits the mappings in address order until visit returns true; false if none did or the
// maps cannot be read.
using MappingVisitor = bool (*)(const Mapping& mapping, void* context);
bool VisitMappings(MappingVisitor visit, void* context);

}  // namespace kxcompat
