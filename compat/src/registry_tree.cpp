/*
 * Splits a registry path into key names and finds or creates a single named child, so walking a
 * path takes one lookup per name.
 */
#include "registry_tree.h"

namespace kxcompat {
namespace registry {

LONG ParseSubKey(LPCSTR subKey, Path* path) {
    path->clear();
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    if (*subKey == '\\') return ERROR_BAD_PATHNAME;
    std::string name;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            // An empty name passes only at the end of the string: "A\" gives {A}, while "A\\B" is
            // refused with A already in path.
            if (name.empty()) {
                if (*p == '\0') break;
                return ERROR_BAD_PATHNAME;
            }
            path->push_back(name);
            name.clear();
            if (*p == '\0') break;
        } else {
            name += *p;
        }
    }
    return ERROR_SUCCESS;
}

Key* Child(Key* key, const std::string& name, bool create, bool* created) {
    auto found = key->subkeys.find(name);
    if (found != key->subkeys.end()) return found->second.get();
    if (!create) return nullptr;
    auto child = std::make_unique<Key>();
    child->name = name;
    Key* raw = child.get();
    key->subkeys.emplace(name, std::move(child));
    // Written only on creation, so a caller must clear it beforehand.
    if (created) *created = true;
    return raw;
}

}  // namespace registry
}  // namespace kxcompat
