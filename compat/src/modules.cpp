#include "loaded_objects.h"

#include <dlfcn.h>

#include <limits.h>
#include <string.h>
#include <strings.h>

using namespace kxcompat;

namespace {

struct NameSearch {
    const char* name;
    bool wholePath;
    ULONG_PTR found;
};

bool MatchesName(const LoadedObject& object, void* context) {
    auto* search = static_cast<NameSearch*>(context);
    char path[PATH_MAX];
    if (ObjectPath(object, path, sizeof path) == 0) return false;
    const char* candidate = path;
    // A bare name is compared with the last path component, so LIBFOO.so finds /usr/lib/libfoo.so;
    // a name with a slash must match the whole path. Case is ignored either way.
    if (!search->wholePath) {
        const char* slash = strrchr(path, '/');
        if (slash) candidate = slash + 1;
    }
    if (strcasecmp(candidate, search->name) != 0) return false;
    search->found = object.base;
    return true;
}

struct PathSearch {
    ULONG_PTR base;  // 0: the executable
    char* buffer;
    size_t size;
    size_t length;
    bool found;
};

bool CopiesPath(const LoadedObject& object, void* context) {
    auto* search = static_cast<PathSearch*>(context);
    if (search->base ? object.base != search->base : !object.executable) return false;
    search->found = true;
    // The walk stops even when the length is 0, so the caller can tell an unreadable path from an
    // unknown module.
    search->length = ObjectPath(object, search->buffer, search->size);
    return true;
}

}  // namespace

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    NameSearch search{moduleName, moduleName && strchr(moduleName, '/'), 0};
    bool found = moduleName ? VisitLoadedObjects(MatchesName, &search)
                            : VisitLoadedObjects(
                                  [](const LoadedObject& object, void* context) {
                                      if (!object.executable) return false;
                                      static_cast<NameSearch*>(context)->found = object.base;
                                      return true;
                                  },
                                  &search);
    if (!found) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(search.found);
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    PathSearch search{reinterpret_cast<ULONG_PTR>(module), fileName, size, 0, false};
    if (!VisitLoadedObjects(CopiesPath, &search)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (search.length == 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    // The length leaves out the NUL, so equality is already a cut: a 10-character path with size
    // 10 stores 9 characters and returns 10.
    if (search.length >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(search.length);
}

}  // extern "C"

namespace {

// The path dlopen knows an object by, from any address inside it.
bool PathOfAddress(const void* address, char* path, size_t size) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname || !info.dli_fname[0]) return false;
    const size_t length = strlen(info.dli_fname);
    if (length >= size) return false;
    memcpy(path, info.dli_fname, length + 1);
    return true;
}

// A reference on the loaded object that holds address, or null when none holds it.
void* ReferenceObjectAt(const void* address) {
    char path[PATH_MAX];
    if (!PathOfAddress(address, path, sizeof path)) return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

extern "C" {

BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module) {
    if (!module || !(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
        if (module) *module = nullptr;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    Dl_info info;
    if (!dladdr(name, &info) || !info.dli_fbase) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && !ReferenceObjectAt(name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    *module = static_cast<HMODULE>(info.dli_fbase);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The load base lies inside the object's first segment, so it names the object: one more
// reference is taken to learn dlopen's handle, and given back with the caller's.
BOOL WINAPI FreeLibrary(HMODULE module) {
    void* object = module ? ReferenceObjectAt(module) : nullptr;
    if (!object) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    dlclose(object);
    dlclose(object);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // extern "C"
