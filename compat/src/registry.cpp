// The registry's Win32 API and the host's two entry points (kxregistry.h): keys opened by
// path below a root or an open key, values set, read and listed, keys deleted. Every call runs
// on the store's current tree (registry_store.h); an open key is its root and path, so a handle
// outlives a reload of the tree, and a key deleted under a handle reads as deleted.
#include <kxregistry.h>
#include <windows.h>

#include <string.h>

#include <iterator>
#include <string>

#include "registry_store.h"

using namespace kxcompat::registry;

namespace {

// Opens or creates below base; *ref becomes the key reached.
LONG OpenBelow(HKEY base, LPCSTR subKey, REGSAM access, bool create, KeyRef* ref,
               DWORD* disposition) {
    Registry& registry = TheRegistry();
    KeyRef parent;
    LONG error = registry.Resolve(base, &parent);
    Path below;
    if (error == ERROR_SUCCESS) error = ParseSubKey(subKey, &below);
    if (error != ERROR_SUCCESS) return error;
    return registry.Run(create, [&]() -> LONG {
        Key* key = registry.Find(parent);
        if (!key) return ERROR_KEY_DELETED;
        bool created = false;
        if (create) {
            LONG refused = registry.Refuse(parent, below);
            if (refused != ERROR_SUCCESS) return refused;
        }
        for (const std::string& name : below) {
            Key* next = Child(key, name, false, nullptr);
            if (!next && create && !(parent.access & KEY_CREATE_SUB_KEY)) {
                return ERROR_ACCESS_DENIED;
            }
            key = next ? next : (create ? Child(key, name, true, &created) : nullptr);
            if (!key) return ERROR_FILE_NOT_FOUND;
        }
        if (created) registry.MarkChanged();
        if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        *ref = KeyRef{parent.root, parent.path, access};
        ref->path.insert(ref->path.end(), below.begin(), below.end());
        return ERROR_SUCCESS;
    });
}

// Runs body on the key behind handle, after checking the handle grants needed.
template <class Body>
LONG OnKey(HKEY handle, REGSAM needed, bool writes, Body body) {
    Registry& registry = TheRegistry();
    KeyRef ref;
    LONG error = registry.Resolve(handle, &ref);
    if (error != ERROR_SUCCESS) return error;
    if ((ref.access & needed) != needed) return ERROR_ACCESS_DENIED;
    return registry.Run(writes, [&]() -> LONG {
        Key* key = registry.Find(ref);
        if (!key) return ERROR_KEY_DELETED;
        return body(registry, ref, *key);
    });
}

// Copies name into a caller's buffer of *chars characters; *chars becomes its length.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD chars) {
    if (!buffer || !chars) return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *chars) return ERROR_MORE_DATA;
    memcpy(buffer, name.c_str(), name.size() + 1);
    *chars = DWORD(name.size());
    return ERROR_SUCCESS;
}

// The data part shared by RegQueryValueExA and RegEnumValueA.
LONG CopyData(const Value& value, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    if (type) *type = value.type;
    DWORD size = DWORD(value.data.size());
    if (data) {
        if (!dataBytes) return ERROR_INVALID_PARAMETER;
        if (*dataBytes < size) {
            *dataBytes = size;
            return ERROR_MORE_DATA;
        }
        if (size) memcpy(data, value.data.data(), size);
    }
    if (dataBytes) *dataBytes = size;
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

BOOL KxSetRegistryFile(const char* path) {
    if (path && !*path) return FALSE;
    TheRegistry().SetFile(path);
    return TRUE;
}

void KxSetRegistryWriteHook(KxRegistryWriteHook hook) {
    TheRegistry().SetHook(hook);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/,
                               DWORD /*options*/, REGSAM access, LPSECURITY_ATTRIBUTES /*security*/,
                               PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    LONG error = OpenBelow(key, subKey, access, true, &ref, disposition);
    if (error == ERROR_SUCCESS) *result = TheRegistry().Insert(ref);
    return error;
}

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM access,
                             PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    LONG error = OpenBelow(key, subKey, access, false, &ref, nullptr);
    if (error == ERROR_SUCCESS) *result = TheRegistry().Insert(ref);
    return error;
}

// Without a subkey the caller's own handle comes back, as on Windows.
LSTATUS WINAPI RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    if (!subKey || !*subKey) {
        *result = key;
        return ERROR_SUCCESS;
    }
    return RegOpenKeyExA(key, subKey, 0, KEY_ALL_ACCESS, result);
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    return TheRegistry().Close(key);
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type,
                              const BYTE* data, DWORD dataBytes) {
    if (!data && dataBytes) return ERROR_INVALID_PARAMETER;
    return OnKey(key, KEY_SET_VALUE, true, [&](Registry& registry, const KeyRef& ref, Key& k) {
        LONG refused = registry.Refuse(ref, {});
        if (refused != ERROR_SUCCESS) return refused;
        std::string name = valueName ? valueName : "";
        Value& value = k.values[name];
        if (value.name.empty()) value.name = name;
        value.type = type;
        value.data.assign(data, data + dataBytes);
        registry.MarkChanged();
        return LONG(ERROR_SUCCESS);
    });
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD /*reserved*/, LPDWORD type,
                                LPBYTE data, LPDWORD dataBytes) {
    return OnKey(key, KEY_QUERY_VALUE, false, [&](Registry&, const KeyRef&, Key& k) {
        auto found = k.values.find(valueName ? valueName : "");
        if (found == k.values.end()) return LONG(ERROR_FILE_NOT_FOUND);
        return CopyData(found->second, type, data, dataBytes);
    });
}

// Subkeys come in the order of their names, without regard to case. No key has a class or a
// recorded write time here: the class comes back empty and the time as 0.
LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars,
                             LPDWORD /*reserved*/, LPSTR keyClass, LPDWORD classChars,
                             PFILETIME lastWriteTime) {
    return OnKey(key, KEY_ENUMERATE_SUB_KEYS, false, [&](Registry&, const KeyRef&, Key& k) {
        if (index >= k.subkeys.size()) return LONG(ERROR_NO_MORE_ITEMS);
        auto it = k.subkeys.begin();
        std::advance(it, index);
        LONG error = CopyName(it->second->name, name, nameChars);
        if (error != ERROR_SUCCESS) return error;
        if (keyClass && classChars && *classChars) *keyClass = '\0';
        if (classChars) *classChars = 0;
        if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
        return LONG(ERROR_SUCCESS);
    });
}

LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars,
                             LPDWORD /*reserved*/, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    return OnKey(key, KEY_QUERY_VALUE, false, [&](Registry&, const KeyRef&, Key& k) {
        if (index >= k.values.size()) return LONG(ERROR_NO_MORE_ITEMS);
        auto it = k.values.begin();
        std::advance(it, index);
        LONG error = CopyName(it->second.name, name, nameChars);
        if (error != ERROR_SUCCESS) return error;
        return CopyData(it->second, type, data, dataBytes);
    });
}

// A key that still has subkeys is not deleted, as on Windows.
LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    Path below;
    if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
    LONG error = ParseSubKey(subKey, &below);
    if (error != ERROR_SUCCESS) return error;
    return OnKey(key, 0, true, [&](Registry& registry, const KeyRef& ref, Key&) {
        Path full = ref.path;
        full.insert(full.end(), below.begin(), below.end());
        Key* parent = registry.Find(ref.root, full, full.size() - 1);
        Key* target = parent ? Child(parent, full.back(), false, nullptr) : nullptr;
        if (!target) return LONG(ERROR_FILE_NOT_FOUND);
        if (!target->subkeys.empty()) return LONG(ERROR_ACCESS_DENIED);
        LONG refused = registry.Refuse(ref, below);
        if (refused != ERROR_SUCCESS) return refused;
        parent->subkeys.erase(full.back());
        registry.MarkChanged();
        return LONG(ERROR_SUCCESS);
    });
}

}  // extern "C"
