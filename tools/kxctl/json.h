// kxctl's JSON documents: nlohmann's, members in the order they are set.
#ifndef KXCTL_JSON_H
#define KXCTL_JSON_H

#include <stddef.h>
#include <stdint.h>

#include <nlohmann/json.hpp>
#include <string>

namespace kxctl {

using Json = nlohmann::ordered_json;

template <class Word>  // uint32_t or DWORD
Json Words(const Word* words, size_t count) {
    Json array = Json::array();
    for (size_t i = 0; i < count; ++i) array.push_back(uint32_t(words[i]));
    return array;
}

// One line of ASCII; text from the driver that is not UTF-8 prints as U+FFFD.
inline std::string Dump(const Json& json) {
    return json.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace kxctl

#endif
