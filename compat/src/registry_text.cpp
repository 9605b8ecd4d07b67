#include "registry_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace kxcompat {
namespace registry {
namespace {

const char kHexDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, BYTE b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
}

// Line breaks and % itself are escaped, so a header stays on one line and reads back exactly: a%b
// becomes a%25b. A ] is left as it is, and ParseRegistry allows for that.
std::string EscapeKeyName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c == '%' || c < 0x20 || c > 0x7e) {
            out += '%';
            AppendHexByte(out, c);
        } else {
            out += char(c);
        }
    }
    return out;
}

// Escapes have a fixed length, so the character after one is not drawn into it: bytes 00 31 become
// \01 and read back as a zero and a 1. A string's closing zero is written like any other byte.
std::string Quote(const BYTE* data, size_t size) {
    std::string out = "\"";
    for (size_t i = 0; i < size; ++i) {
        BYTE c = data[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c > 0x7e) {
            out += "\\x";
            AppendHexByte(out, c);
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

struct TypeName {
    DWORD type;
    const char* name;
};
const TypeName kTypeNames[] = {{REG_SZ, "sz"},
                               {REG_EXPAND_SZ, "expand_sz"},
                               {REG_BINARY, "binary"},
                               {REG_DWORD, "dword"},
                               {REG_MULTI_SZ, "multi_sz"}};

std::string FormatValue(const Value& value) {
    std::string line = value.name.empty() ? std::string("@")
                                          : Quote(reinterpret_cast<const BYTE*>(value.name.data()),
                                                  value.name.size());
    line += " = ";
    const char* typeName = nullptr;
    for (const TypeName& t : kTypeNames) {
        if (t.type == value.type) typeName = t.name;
    }
    char buffer[32];
    if (!typeName) {
        snprintf(buffer, sizeof buffer, "type(%lu)", value.type);
        typeName = buffer;
    }
    line += typeName;
    line += ' ';
    const std::vector<BYTE>& d = value.data;
    // Length counts as well as type: REG_DWORD data 02 01 00 00 becomes 0x00000102, lowest byte
    // first, while a REG_DWORD of 3 bytes goes out as hex, which keeps its length.
    if (IsStringType(value.type)) {
        line += Quote(d.data(), d.size());
    } else if (value.type == REG_DWORD && d.size() == 4) {
        snprintf(buffer, sizeof buffer, "0x%08lx",
                 DWORD(d[0]) | DWORD(d[1]) << 8 | DWORD(d[2]) << 16 | DWORD(d[3]) << 24);
        line += buffer;
    } else {
        line += "hex:";
        for (size_t i = 0; i < d.size(); ++i) {
            if (i) line += ',';
            AppendHexByte(line, d[i]);
        }
    }
    return line + "\n";
}

}  // namespace

// Values come before subkeys because a value line belongs to the header last written. path is
// already escaped. Save leaves out the header of a root without values; subkeys always get one, so
// a key with nothing in it survives.
void FormatKey(std::string& out, const std::string& path, const Key& key, bool withHeader) {
    if (withHeader) out += "[" + path + "]\n";
    for (const auto& v : key.values) out += FormatValue(v.second);
    for (const auto& s : key.subkeys) {
        FormatKey(out, path + "\\" + EscapeKeyName(s.second->name), *s.second, true);
    }
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads one line of the file; every method answers false on text that does not fit.
class LineParser {
  public:
    explicit LineParser(const std::string& line) : s_(line) {}

    void SkipSpaces() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
    }
    bool AtEnd() {
        SkipSpaces();
        return at_ == s_.size();
    }
    // On a mismatch at_ has moved past blanks at most, so the caller can go on to try another
    // form.
    bool Take(const char* token) {
        SkipSpaces();
        size_t n = strlen(token);
        if (s_.compare(at_, n, token) != 0) return false;
        at_ += n;
        return true;
    }
    bool Peek(char c) {
        SkipSpaces();
        return at_ < s_.size() && s_[at_] == c;
    }

    // Skips no blanks, so the two digits must stand together; on failure at_ stays put.
    bool HexByte(BYTE* b) {
        if (at_ + 2 > s_.size()) return false;
        int hi = HexValue(s_[at_]), lo = HexValue(s_[at_ + 1]);
        if (hi < 0 || lo < 0) return false;
        *b = BYTE(hi << 4 | lo);
        at_ += 2;
        return true;
    }

    bool Quoted(std::vector<BYTE>* out) {
        if (!Take("\"")) return false;
        while (at_ < s_.size()) {
            char c = s_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                out->push_back(BYTE(c));
                continue;
            }
            if (at_ == s_.size()) return false;
            char e = s_[at_++];
            BYTE b;
            if (e == '0') {
                out->push_back(0);
            } else if (e == '\\' || e == '"') {
                out->push_back(BYTE(e));
            } else if (e == 'x' && HexByte(&b)) {
                out->push_back(b);
            } else {
                return false;
            }
        }
        return false;
    }

    bool Type(DWORD* type) {
        SkipSpaces();
        if (Take("type(")) {
            char* end = nullptr;
            unsigned long n = strtoul(s_.c_str() + at_, &end, 10);
            if (end == s_.c_str() + at_) return false;
            at_ = size_t(end - s_.c_str());
            *type = n;
            return Take(")");
        }
        // The word runs to the next blank, so a named type needs one before its data: sz"a" is not
        // taken as sz.
        size_t start = at_;
        while (at_ < s_.size() && s_[at_] != ' ' && s_[at_] != '\t') ++at_;
        std::string word = s_.substr(start, at_ - start);
        for (const TypeName& t : kTypeNames) {
            if (word == t.name) {
                *type = t.type;
                return true;
            }
        }
        return false;
    }

    // Chooses the form by how the text begins, not by the type read before it, so hex: serves
    // every type.
    bool Data(std::vector<BYTE>* out) {
        if (Peek('"')) return Quoted(out);
        if (Take("hex:")) {
            BYTE b;
            // Nothing after hex: means empty data, as FormatValue writes it; after a comma a byte
            // must follow.
            if (AtEnd()) return true;
            do {
                SkipSpaces();
                if (!HexByte(&b)) return false;
                out->push_back(b);
            } while (Take(","));
            return true;
        }
        if (Take("0x")) {
            DWORD v = 0;
            int digits = 0;
            for (int h; at_ < s_.size() && (h = HexValue(s_[at_])) >= 0; ++at_, ++digits) {
                v = v << 4 | DWORD(h);
            }
            // Beyond 8 digits the value no longer fits its 4 bytes. Fewer are fine: 0x102 gives 02
            // 01 00 00.
            if (digits == 0 || digits > 8) return false;
            for (int i = 0; i < 4; ++i) out->push_back(BYTE(v >> (8 * i)));
            return true;
        }
        return false;
    }

  private:
    const std::string& s_;
    // Stays at or below s_.size(); past it, compare in Take would throw.
    size_t at_ = 0;
};

bool UnescapeKeyName(const std::string& text, std::string* name) {
    name->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *name += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *name += char(hi << 4 | lo);
        i += 2;
    }
    return !name->empty() && name->find('\\') == std::string::npos;
}

}  // namespace

// Fills roots in place and may leave them half filled on failure, so Load passes in fresh ones.
bool ParseRegistry(const std::string& text, Key (&roots)[kRootCount]) {
    Key* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        LineParser p(line);
        if (p.AtEnd() || p.Peek('#')) continue;
        if (p.Peek('[')) {
            // The last ] closes the header, since a name may hold one: [R\a]b] gives the path
            // R\a]b.
            size_t open = line.find('['), close = line.rfind(']');
            if (close == std::string::npos || close < open) return false;
            std::string path = line.substr(open + 1, close - open - 1);
            size_t slash = path.find('\\');
            std::string rootName = path.substr(0, slash);
            current = nullptr;
            for (DWORD r = 0; r < kRootCount; ++r) {
                if (SameName(rootName, kRootNames[r])) current = &roots[r];
            }
            if (!current) return false;
            while (slash != std::string::npos) {
                size_t next = path.find('\\', slash + 1);
                std::string name;
                // For the last name next is npos; the count is then huge and substr stops at the
                // end of path.
                if (!UnescapeKeyName(path.substr(slash + 1, next - slash - 1), &name)) {
                    return false;
                }
                current = Child(current, name, true, nullptr);
                slash = next;
            }
            continue;
        }
        if (!current) return false;
        Value value;
        std::vector<BYTE> name;
        if (!p.Take("@")) {
            if (!p.Quoted(&name)) return false;
            // The value without a name has one spelling, @, so an empty pair of quotes is refused.
            if (name.empty()) return false;
        }
        value.name.assign(name.begin(), name.end());
        if (!p.Take("=") || !p.Type(&value.type) || !p.Data(&value.data) || !p.AtEnd()) {
            return false;
        }
        current->values[value.name] = std::move(value);
    }
    return true;
}

}  // namespace registry
}  // namespace kxcompat
