// VirtualQuery and IsBadWritePtr from /proc/self/maps: both are called from the crash filter,
// where nothing may allocate or lock and no probe may fault.
#include "loaded_objects.h"
#include "memory_maps.h"

#include <unistd.h>

using namespace kxcompat;

namespace {

// Windows has no write-only protection, so a writable mapping is reported as readable too,
// whatever its read flag says.
DWORD ProtectionOf(const Mapping& mapping) {
    if (mapping.executable) {
        if (mapping.writable) return PAGE_EXECUTE_READWRITE;
        return mapping.readable ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    }
    if (mapping.writable) return PAGE_READWRITE;
    return mapping.readable ? PAGE_READONLY : PAGE_NOACCESS;
}

struct Containing {
    ULONG_PTR address;
    Mapping found;
};

// Every byte from the start of the range up to next is known to be writable. This relies on the
// mappings arriving in address order.
struct WritableRange {
    ULONG_PTR next;  // first byte not yet known to be writable
    ULONG_PTR end;
    bool writable;
};

struct ObjectSearch {
    ULONG_PTR address;
    ULONG_PTR base;
};

}  // namespace

extern "C" {

// Two walks: the mappings give the region's extent and protection, then the loaded objects tell
// whether the address lies in a module, which decides AllocationBase and Type.
SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length) {
    if (!buffer || length < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_BAD_LENGTH);
        return 0;
    }
    Containing query{reinterpret_cast<ULONG_PTR>(address), {}};
    bool mapped = VisitMappings(
        [](const Mapping& mapping, void* context) {
            auto* query = static_cast<Containing*>(context);
            if (query->address < mapping.start || query->address >= mapping.end) return false;
            // The copy outlives the walk but its path pointer does not; only the numbers and flags
            // are used afterwards.
            query->found = mapping;
            return true;
        },
        &query);
    if (!mapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ObjectSearch object{query.address, 0};
    bool inObject = VisitLoadedObjects(
        [](const LoadedObject& candidate, void* context) {
            auto* search = static_cast<ObjectSearch*>(context);
            if (!ObjectContains(candidate, search->address)) return false;
            search->base = candidate.base;
            return true;
        },
        &object);

    const ULONG_PTR pageMask = static_cast<ULONG_PTR>(getpagesize()) - 1;
    const ULONG_PTR page = query.address & ~pageMask;
    buffer->BaseAddress = reinterpret_cast<PVOID>(page);
    buffer->AllocationBase = reinterpret_cast<PVOID>(inObject ? object.base : query.found.start);
    buffer->Protect = ProtectionOf(query.found);
    buffer->AllocationProtect = buffer->Protect;
    // Counted from the queried page, not from the mapping's start: for 0x9123 in a mapping
    // 0x8000-0xc000 the base is 0x9000 and the size 0x3000.
    buffer->RegionSize = query.found.end - page;
    buffer->State = MEM_COMMIT;
    // The object is asked first because a module's zero-filled data can lie in an anonymous
    // mapping and is still part of the image.
    buffer->Type = inObject ? MEM_IMAGE : query.found.fileBacked ? MEM_MAPPED : MEM_PRIVATE;
    return sizeof(MEMORY_BASIC_INFORMATION);
}

BOOL WINAPI IsBadWritePtr(LPVOID address, UINT_PTR bytes) {
    if (bytes == 0) return FALSE;
    const ULONG_PTR start = reinterpret_cast<ULONG_PTR>(address);
    // A range that wraps past the top of the address space is bad: with 32-bit addresses,
    // 0xfffff000 plus 0x2000 ends at 0x1000.
    if (!address || start + bytes < start) return TRUE;
    WritableRange range{start, start + bytes, false};
    VisitMappings(
        [](const Mapping& mapping, void* context) {
            auto* range = static_cast<WritableRange*>(context);
            if (mapping.end <= range->next) return false;
            if (mapping.start > range->next || !mapping.writable) return true;  // gap or locked
            // For 0x1f00-0x2100 over writable mappings 0x1000-0x2000 and 0x2000-0x3000, next
            // becomes 0x2000, then 0x3000, which covers the end. Were the second read-only, the
            // walk would stop with writable still false.
            range->next = mapping.end;
            range->writable = range->next >= range->end;
            return range->writable;
        },
        &range);
    // Maps that cannot be read leave writable false, so the pointer is reported as bad.
    return range.writable ? FALSE : TRUE;
}

}  // extern "C"
