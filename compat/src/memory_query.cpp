// VirtualQuery and IsBadWritePtr from /proc/self/maps, read with plain system calls into a
// small stack buffer: both are called from the crash filter, where nothing may allocate and
// no probe may fault.
#include "loaded_objects.h"

#include <fcntl.h>
#include <unistd.h>

using namespace kxcompat;

namespace {

struct Mapping {
    ULONG_PTR start;
    ULONG_PTR end;
    bool readable, writable, executable;
    bool fileBacked;
};

using MappingVisitor = bool (*)(const Mapping& mapping, void* context);

// Streams the maps file one character at a time, so no line length can overflow anything.
// Fields of a line: range, permissions, offset, device, inode, path.
class MapsParser {
  public:
    MapsParser(MappingVisitor visit, void* context) : visit_(visit), context_(context) {}

    // Returns true when a visit asked to stop.
    bool Feed(char c) {
        if (c == '\n') {
            bool stop = field_ >= 1 && visit_(mapping_, context_);
            Reset();
            return stop;
        }
        if (c == ' ') {
            if (!inGap_) ++field_;
            inGap_ = true;
            return false;
        }
        inGap_ = false;
        switch (field_) {
            case 0:
                if (c == '-')
                    inEnd_ = true;
                else
                    (inEnd_ ? mapping_.end : mapping_.start) =
                        ((inEnd_ ? mapping_.end : mapping_.start) << 4) | HexValue(c);
                break;
            case 1:
                if (permIndex_ == 0) mapping_.readable = c == 'r';
                if (permIndex_ == 1) mapping_.writable = c == 'w';
                if (permIndex_ == 2) mapping_.executable = c == 'x';
                ++permIndex_;
                break;
            case 4:
                if (c != '0') mapping_.fileBacked = true;
                break;
            default:
                break;
        }
        return false;
    }

  private:
    static ULONG_PTR HexValue(char c) {
        if (c >= '0' && c <= '9') return ULONG_PTR(c - '0');
        if (c >= 'a' && c <= 'f') return ULONG_PTR(c - 'a' + 10);
        return ULONG_PTR(c - 'A' + 10);
    }
    void Reset() {
        mapping_ = Mapping{};
        field_ = 0;
        permIndex_ = 0;
        inEnd_ = false;
        inGap_ = false;
    }

    MappingVisitor visit_;
    void* context_;
    Mapping mapping_{};
    int field_ = 0;
    int permIndex_ = 0;
    bool inEnd_ = false;
    bool inGap_ = false;
};

// Visits the mappings in address order until visit returns true; false if none did or the
// maps cannot be read.
bool VisitMappings(MappingVisitor visit, void* context) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    MapsParser parser(visit, context);
    char chunk[512];
    bool stopped = false;
    while (!stopped) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !stopped; ++i) stopped = parser.Feed(chunk[i]);
    }
    close(fd);
    return stopped;
}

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
    buffer->RegionSize = query.found.end - page;
    buffer->State = MEM_COMMIT;
    buffer->Type = inObject ? MEM_IMAGE : query.found.fileBacked ? MEM_MAPPED : MEM_PRIVATE;
    return sizeof(MEMORY_BASIC_INFORMATION);
}

BOOL WINAPI IsBadWritePtr(LPVOID address, UINT_PTR bytes) {
    if (bytes == 0) return FALSE;
    const ULONG_PTR start = reinterpret_cast<ULONG_PTR>(address);
    if (!address || start + bytes < start) return TRUE;
    WritableRange range{start, start + bytes, false};
    VisitMappings(
        [](const Mapping& mapping, void* context) {
            auto* range = static_cast<WritableRange*>(context);
            if (mapping.end <= range->next) return false;
            if (mapping.start > range->next || !mapping.writable) return true;  // gap or locked
            range->next = mapping.end;
            range->writable = range->next >= range->end;
            return range->writable;
        },
        &range);
    return range.writable ? FALSE : TRUE;
}

}  // extern "C"
