#include "event_lines.h"

#include <string.h>

#include "json.h"

namespace kxctl {
namespace {

const size_t kPathColumn = 22;

char* Copy(char* out, const char* text, size_t size) {
    memcpy(out, text, size);
    return out + size;
}

template <size_t N>
char* Literal(char* out, const char (&text)[N]) {
    return Copy(out, text, N - 1);
}

char* Decimal(char* out, uint64_t value) {
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *out++ = digits[--n];
    return out;
}

char* Hex8(char* out, uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    *out++ = '0';
    *out++ = 'x';
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 15];
    return out;
}

// Seconds with six decimals, to the nearest microsecond, right-aligned in `width`.
char* Seconds(char* out, uint64_t nanoseconds, size_t width) {
    uint64_t micro = (nanoseconds + 500) / 1000;
    char text[32];
    char* end = Decimal(text, micro / 1000000);
    *end++ = '.';
    uint32_t fraction = uint32_t(micro % 1000000);
    for (uint32_t unit = 100000; unit; unit /= 10) *end++ = char('0' + fraction / unit % 10);
    size_t size = size_t(end - text);
    if (size < width) {
        memset(out, ' ', width - size);
        out += width - size;
    }
    return Copy(out, text, size);
}

}  // namespace

EventLines::EventLines(Style style, const std::vector<std::string>& sources) : style_(style) {
    std::vector<std::string> paths = sources;
    paths.push_back("?");
    size_t longest = 0;
    for (std::string& path : paths) {
        if (style == kJson) {
            path = Dump(path);
        } else if (path.size() < kPathColumn) {
            path.resize(kPathColumn, ' ');
        }
        longest = std::max(longest, path.size());
        names_.push_back(path);
    }
    maxLine_ = longest + 128;
}

std::string EventLines::Header() const {
    if (style_ == kJson) return "";
    std::string source = "source";
    source.resize(kPathColumn, ' ');
    return "   seconds  " + source + "  value0     value1      context\n";
}

char* EventLines::Append(char* out, const EventRecord& e) const {
    const std::string& name = names_[e.context < names_.size() - 1 ? e.context : names_.size() - 1];
    if (style_ == kJson) {
        out = Literal(out, "{\"seconds\":");
        out = Seconds(out, e.nanoseconds, 0);
        out = Literal(out, ",\"source\":");
        out = Copy(out, name.data(), name.size());
        out = Literal(out, ",\"value0\":");
        out = Decimal(out, e.value0);
        out = Literal(out, ",\"value1\":");
        out = Decimal(out, e.value1);
        out = Literal(out, ",\"context\":");
        out = Decimal(out, e.context);
        return Literal(out, "}\n");
    }
    out = Seconds(out, e.nanoseconds, 10);
    out = Literal(out, "  ");
    out = Copy(out, name.data(), name.size());
    out = Literal(out, "  ");
    out = Hex8(out, e.value0);
    *out++ = ' ';
    out = Hex8(out, e.value1);
    out = Literal(out, "  context ");
    out = Decimal(out, e.context);
    *out++ = '\n';
    return out;
}

}  // namespace kxctl
