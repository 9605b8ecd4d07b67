// The loader's list of ELF objects, as modules: an object's HMODULE is its load base.
#pragma once

#include <windows.h>

#include <link.h>

namespace kxcompat {

struct LoadedObject {
    const dl_phdr_info* info;
    ULONG_PTR base;   // where the first PT_LOAD segment, and with it the ELF header, is mapped
    bool executable;  // the loader lists it first, without a name
};

// Visits the loaded objects until visit returns true; returns whether one did. Allocates
// nothing. Takes the loader's lock and follows its order, except while a fault is handled:
// then it reads the mappings in address order, with no lock (see loaded_objects.cpp).
using ObjectVisitor = bool (*)(const LoadedObject& object, void* context);
bool VisitLoadedObjects(ObjectVisitor visit, void* context);

bool ObjectContains(const LoadedObject& object, ULONG_PTR address);

// The object's full path, NUL-terminated and cut to fit; returns its full length, 0 when the
// path cannot be read.
size_t ObjectPath(const LoadedObject& object, char* buffer, size_t size);

}  // namespace kxcompat
