#include "loaded_objects.h"

#include <limits.h>
#include <string.h>
#include <unistd.h>

namespace kxcompat {
namespace {

struct Walk {
    ObjectVisitor visit;
    void* context;
    bool first;
};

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
    walk->first = false;
    if (object.base == 0) return 0;
    return walk->visit(object, walk->context) ? 1 : 0;
}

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
    return dl_iterate_phdr(VisitOne, &walk) != 0;
}

bool ObjectContains(const LoadedObject& object, ULONG_PTR address) {
    const dl_phdr_info* info = object.info;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        ULONG_PTR start = info->dlpi_addr + header.p_vaddr;
        if (address >= start && address - start < header.p_memsz) return true;
    }
    return false;
}

size_t ObjectPath(const LoadedObject& object, char* buffer, size_t size) {
    if (!object.executable)
        return CopyCut(object.info->dlpi_name, strlen(object.info->dlpi_name), buffer, size);
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return 0;
    return CopyCut(path, static_cast<size_t>(length), buffer, size);
}

}  // namespace kxcompat
