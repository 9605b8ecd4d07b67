#include "args.h"

#include <stdio.h>

#include "failure.h"

namespace kxctl {

uint32_t ParseU32(const std::string& text, const std::string& what) {
    return ParseU32Max(text, 0xFFFFFFFFu, what);
}

uint32_t ParseU32Max(const std::string& text, uint32_t max, const std::string& what) {
    return ParseU32Range(text, 0, max, what);
}

uint32_t ParseU32Range(const std::string& text, uint32_t min, uint32_t max,
                       const std::string& what) {
    const std::string range =
        " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
    size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= text.size()) throw UsageError(what + ": '" + text + "' is not a number");
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = unsigned(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = unsigned(c - 'A' + 10);
        } else {
            throw UsageError(what + ": '" + text + "' is not a number");
        }
        value = value * base + digit;
        if (value > max) throw UsageError(what + ": " + text + range);
    }
    if (value < min) throw UsageError(what + ": " + text + range);
    return uint32_t(value);
}

std::vector<uint32_t> ParseWordList(const std::string& text, const std::string& what) {
    std::vector<uint32_t> words;
    if (text.empty() || text == "-") return words;
    // Guards against "1000000000*0" taking the machine's memory.
    const uint32_t kMaxWords = 1u << 20;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        size_t star = item.find('*');
        uint32_t repeat = 1;
        if (star != std::string::npos) {
            // A count of 0 is accepted and adds nothing. Only the first star splits the item, so
            // "2*3*4" fails when "3*4" is parsed as a number.
            repeat = ParseU32Max(item.substr(0, star), kMaxWords, what + " (repeat count)");
            item = item.substr(star + 1);
        }
        uint32_t value = ParseU32(item, what);
        if (words.size() + repeat > kMaxWords) throw UsageError(what + ": list too long");
        words.insert(words.end(), repeat, value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return words;
}

std::vector<uint8_t> ParseBytes(const std::string& text, const std::string& what) {
    if (text.compare(0, 5, "text:") == 0) return std::vector<uint8_t>(text.begin() + 5, text.end());
    std::vector<uint8_t> bytes;
    if (text == "-") return bytes;
    // The high digit waiting for its partner, or -1 between bytes. "01:ff" passes because the
    // colon comes while this is -1; "0:1" throws.
    int pending = -1;
    for (char c : text) {
        if (c == ':' || c == ',') {
            if (pending >= 0)
                throw UsageError(what + ": odd number of hex digits in '" + text + "'");
            continue;
        }
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) throw UsageError(what + ": '" + text + "' is not hex bytes");
        if (pending < 0) {
            pending = digit;
        } else {
            bytes.push_back(uint8_t(pending << 4 | digit));
            pending = -1;
        }
    }
    if (pending >= 0) throw UsageError(what + ": odd number of hex digits in '" + text + "'");
    return bytes;
}

std::string FormatWordList(const uint32_t* words, size_t count) {
    std::string out;
    for (size_t i = 0; i < count;) {
        // Only runs of three or more fold: 0,0,0,5,5 becomes "3*0x0,0x5,0x5", the shorter run
        // being written one word per pass.
        size_t run = 1;
        while (i + run < count && words[i + run] == words[i]) ++run;
        if (!out.empty()) out += ',';
        char item[32];
        if (run >= 3) {
            snprintf(item, sizeof item, "%zu*0x%X", run, unsigned(words[i]));
            i += run;
        } else {
            snprintf(item, sizeof item, "0x%X", unsigned(words[i]));
            ++i;
        }
        out += item;
    }
    return out.empty() ? "-" : out;
}

std::string FormatHex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out.empty() ? "-" : out;
}

std::string Hex32(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

}  // namespace kxctl
