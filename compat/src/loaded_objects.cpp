/*
 * Finds the ELF objects in the process and hands them one at a time to a visitor until it returns
 * true. Normally dl_iterate_phdr supplies them; while HandlingFault() holds, the process's
 * mappings do, and a dl_phdr_info is put together from the ELF header in memory. A Walk on the
 * caller's stack carries the visitor through either callback. ObjectContains and ObjectPath work
 * on the result of both routes alike. Each LoadedObject is built for one visit, so a visitor
 * copies out what it needs.
 */
#include "loaded_objects.h"

#include "fault_context.h"
#include "memory_maps.h"

#include <limits.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace kxcompat {
namespace {

struct Walk {
    ObjectVisitor visit;
    void* context;
    bool first;
};

// The address of the first PT_LOAD segment, rounded down to its page: bias 0 and p_vaddr
// 0x08048034 give 0x08048000. 0 means there is no such segment.
ULONG_PTR LoadBase(const dl_phdr_info* info) {
    const ULONG_PTR pageMask = static_cast<ULONG_PTR>(getpagesize()) - 1;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD) return (info->dlpi_addr + header.p_vaddr) & ~pageMask;
    }
    return 0;
}

int VisitOne(dl_phdr_info* info, size_t /*size*/, void* data) {
    Walk* walk = static_cast<Walk*>(data);
    LoadedObject object{info, LoadBase(info), walk->first};
    // Cleared before the base is tested, so a skipped first object still uses up the flag and no
    // later one passes for the executable.
    walk->first = false;
    if (object.base == 0) return 0;
    return walk->visit(object, walk->context) ? 1 : 0;
}

// The loader's own list is behind its lock. While a fault is handled the objects are found
// in the mappings instead: a private, readable mapping of a file from its start that holds an
// ELF header of this machine's class, with its program headers inside that mapping. Its
// load bias is worked out so that the object reads as the loader would give it.
bool DescribeMappedObject(const Mapping& mapping, dl_phdr_info* info) {
    // The vdso has no file behind it but is a complete ELF image; other bracketed names, such as
    // [heap], are refused.
    const bool named = mapping.path[0] == '/' || strcmp(mapping.path, "[vdso]") == 0;
    if (!named || mapping.offset != 0 || !mapping.readable || mapping.shared) return false;
    const ULONG_PTR size = mapping.end - mapping.start;
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(mapping.start);
    // The size is tested before the header is read, and e_phoff before it is subtracted, so
    // nothing wraps. In a 4096-byte mapping with e_phoff 52 and 32-byte program headers, at most
    // 126 fit.
    if (size < sizeof *header || memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS32 || header->e_phentsize != sizeof(ElfW(Phdr)) ||
        header->e_phoff > size || header->e_phnum > (size - header->e_phoff) / sizeof(ElfW(Phdr)))
        return false;
    const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(mapping.start + header->e_phoff);
    const ULONG_PTR pageMask = static_cast<ULONG_PTR>(getpagesize()) - 1;
    for (ElfW(Half) i = 0; i < header->e_phnum; ++i) {
        if (headers[i].p_type != PT_LOAD) continue;
        // A first segment linked at 0x08048000 and mapped there gives bias 0; one linked at 0
        // gives the mapping's start.
        info->dlpi_addr = mapping.start - (headers[i].p_vaddr & ~pageMask);
        info->dlpi_name = mapping.path;
        info->dlpi_phdr = headers;
        info->dlpi_phnum = header->e_phnum;
        return true;
    }
    return false;
}

bool VisitMappedObject(const Mapping& mapping, void* data) {
    dl_phdr_info info{};
    if (!DescribeMappedObject(mapping, &info)) return false;
    // Address order says nothing about which object is the executable, so it is known by the
    // program header address the kernel passed at start.
    const bool executable = reinterpret_cast<ULONG_PTR>(info.dlpi_phdr) == getauxval(AT_PHDR);
    LoadedObject object{&info, mapping.start, executable};
    Walk* walk = static_cast<Walk*>(data);
    return walk->visit(object, walk->context);
}

// Returns the uncut length, so callers can detect a cut: "abcdef" with size 4 stores "abc" and
// returns 6. Size 0 writes nothing.
size_t CopyCut(const char* text, size_t length, char* buffer, size_t size) {
    if (size == 0) return length;
    size_t copied = length < size ? length : size - 1;
    memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return length;
}

}  // namespace

bool VisitLoadedObjects(ObjectVisitor visit, void* context) {
    Walk walk{visit, context, true};
    if (HandlingFault()) return VisitMappings(VisitMappedObject, &walk);
    return dl_iterate_phdr(VisitOne, &walk) != 0;
}

bool ObjectContains(const LoadedObject& object, ULONG_PTR address) {
    const dl_phdr_info* info = object.info;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        ULONG_PTR start = info->dlpi_addr + header.p_vaddr;
        // Comparing the distance from start avoids an end address that could wrap at the top of
        // memory.
        if (address >= start && address - start < header.p_memsz) return true;
    }
    return false;
}

size_t ObjectPath(const LoadedObject& object, char* buffer, size_t size) {
    if (!object.executable)
        return CopyCut(object.info->dlpi_name, strlen(object.info->dlpi_name), buffer, size);
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink neither terminates the path nor reports a cut, so a completely filled buffer counts
    // as unreadable.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return 0;
    return CopyCut(path, static_cast<size_t>(length), buffer, size);
}

}  // namespace kxcompat
