// The registry's tree: keys named without regard to case, their values, the three roots, and
// the path from a root to a key.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kxcompat {
namespace registry {

inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            unsigned char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

inline bool SameName(const std::string& a, const std::string& b) {
    return !NoCaseLess()(a, b) && !NoCaseLess()(b, a);
}

struct Value {
    std::string name;  // as first written
    DWORD type;
    std::vector<BYTE> data;
};

struct Key {
    std::string name;
    std::map<std::string, std::unique_ptr<Key>, NoCaseLess> subkeys;
    std::map<std::string, Value, NoCaseLess> values;
};

using Path = std::vector<std::string>;

constexpr DWORD kRootCount = 3;
inline constexpr const char* kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                       "HKEY_LOCAL_MACHINE"};
constexpr UINT_PTR kFirstRoot = 0x80000000UL;
constexpr UINT_PTR kFirstHandle = 0x10000;

struct KeyRef {
    DWORD root;
    Path path;
    REGSAM access;
};

// "CLSID\\{...}\\InprocServer32" into its names. A leading or doubled backslash is refused; a
// trailing one is ignored, as Windows does.
LONG ParseSubKey(LPCSTR subKey, Path* path);

// The subkey of that name; with create, a new one when there is none (*created set, if given).
Key* Child(Key* key, const std::string& name, bool create, bool* created);

}  // namespace registry
}  // namespace kxcompat
