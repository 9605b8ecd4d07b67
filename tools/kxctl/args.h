// The value syntaxes every command shares: numbers, word lists, bytes.
#ifndef KXCTL_ARGS_H
#define KXCTL_ARGS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace kxctl {

// Decimal or 0x hex, nothing else; `what` names the value in the error.
uint32_t ParseU32(const std::string& text, const std::string& what);
uint32_t ParseU32Max(const std::string& text, uint32_t max, const std::string& what);
// The error names the range: "--control: 8 is out of range (0 to 7)".
uint32_t ParseU32Range(const std::string& text, uint32_t min, uint32_t max,
                       const std::string& what);

// "1,2,0x10" and runs "N*V" ("3*0" is 0,0,0); "" or "-" is the empty list.
std::vector<uint32_t> ParseWordList(const std::string& text, const std::string& what);
// Hex bytes ("01ff", separators ':' and ',' allowed) or "text:..." for the bytes of a text.
std::vector<uint8_t> ParseBytes(const std::string& text, const std::string& what);

// The inverse of ParseWordList, with runs of three or more folded.
std::string FormatWordList(const uint32_t* words, size_t count);
inline std::string FormatWordList(const unsigned long* words, size_t count) {  // DWORD
    std::vector<uint32_t> copy(words, words + count);
    return FormatWordList(copy.data(), count);
}
std::string FormatHex(const uint8_t* bytes, size_t count);
std::string Hex32(uint32_t value);  // "0x0000A5A5"

}  // namespace kxctl

#endif
