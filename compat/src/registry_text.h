// The registry's text file (kxregistry.h gives the format): a tree to text and back.
#pragma once

#include <string>

#include "registry_tree.h"

namespace kxcompat {
namespace registry {

// Appends key's values and subkeys, below a "[path]" line when withHeader.
void FormatKey(std::string& out, const std::string& path, const Key& key, bool withHeader);

// Parses the whole file into roots; false when any line does not fit the format.
bool ParseRegistry(const std::string& text, Key (&roots)[kRootCount]);

}  // namespace registry
}  // namespace kxcompat
