/*
 * Builds a JSON value in memory and writes it out as one compact line of ASCII. Set and Push fill
 * objects and arrays, and Dump starts a recursive walk in which DumpTo appends each nested value
 * to one shared string. Strings and member names both pass through Quote, which does the escaping.
 */
#include "json.h"

#include <stdio.h>

namespace kxctl {
namespace {

void Quote(const std::string& text, std::string& out) {
    out += '"';
    // The unsigned type matters: a negative char would pass the c < 0x20 test and be widened to
    // eight hex digits by the format.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char escape[8];
                    snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += char(c);
                }
        }
    }
    out += '"';
}

}  // namespace

// Setting an existing key replaces its value and keeps its position; a new key goes to the end, so
// members print in the order they were first set. Returning *this lets calls be chained.
Json& Json::Set(const std::string& key, Json value) {
    for (auto& member : members_) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    members_.emplace_back(key, std::move(value));
    return *this;
}

Json& Json::Push(Json value) {
    items_.push_back(std::move(value));
    return *this;
}

std::string Json::Dump() const {
    std::string out;
    DumpTo(out);
    return out;
}

void Json::DumpTo(std::string& out) const {
    switch (kind_) {
        case Kind::Null:
            out += "null";
            break;
        case Kind::Bool:
            // A Bool has no field of its own: its value is held in integer_, nonzero for true.
            out += integer_ ? "true" : "false";
            break;
        case Kind::Integer:
            out += std::to_string(integer_);
            break;
        case Kind::Real: {
            char text[32];
            // Reals are printed with exactly three decimals, so 1.5 becomes 1.500 and finer detail
            // is rounded away.
            snprintf(text, sizeof text, "%.3f", real_);
            out += text;
            break;
        }
        case Kind::String:
            Quote(text_, out);
            break;
        case Kind::Array:
            out += '[';
            for (size_t i = 0; i < items_.size(); ++i) {
                if (i) out += ',';
                items_[i].DumpTo(out);
            }
            out += ']';
            break;
        case Kind::Object:
            out += '{';
            for (size_t i = 0; i < members_.size(); ++i) {
                if (i) out += ',';
                Quote(members_[i].first, out);
                out += ':';
                members_[i].second.DumpTo(out);
            }
            out += '}';
            break;
    }
}

}  // namespace kxctl
