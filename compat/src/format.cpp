// wvsprintfA: the Win32 dialect, not C's. No floating point, no '+' or ' ' flags, no '*'
// widths; a type it does not know is copied as it stands; NULL strings print as "(null)".
#include <windows.h>

namespace {

constexpr int kOutputLimit = 1024;  // bytes, terminator included

class Output {
  public:
    explicit Output(char* buffer) : buffer_(buffer) {}
    void Put(char c) {
        if (length_ < kOutputLimit - 1) buffer_[length_++] = c;
    }
    void Repeat(char c, int count) {
        for (; count > 0; --count) Put(c);
    }
    int Finish() {
        buffer_[length_] = '\0';
        return length_;
    }

  private:
    char* buffer_;
    int length_ = 0;
};

enum class Size { Default, Short, Long };

struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    bool hexPrefix = false;
    int width = 0;
    int precision = -1;
    Size size = Size::Default;
};

int ParseCount(const char*& format) {
    int value = 0;
    while (*format >= '0' && *format <= '9') {
        if (value < kOutputLimit) value = value * 10 + (*format - '0');
        ++format;
    }
    return value;
}

Spec ParseSpec(const char*& format) {
    Spec spec;
    for (;; ++format) {
        if (*format == '-')
            spec.leftAlign = true;
        else if (*format == '#')
            spec.hexPrefix = true;
        else if (*format == '0')
            spec.zeroPad = true;
        else
            break;
    }
    spec.width = ParseCount(format);
    if (*format == '.') {
        ++format;
        spec.precision = ParseCount(format);
    }
    if (*format == 'h') {
        spec.size = Size::Short;
        ++format;
    } else if (*format == 'l') {
        spec.size = Size::Long;
        ++format;
    }
    return spec;
}

char PadChar(const Spec& spec) {
    return spec.zeroPad && !spec.leftAlign ? '0' : ' ';
}

// Narrow and wide text share the padding; a wide character outside Latin-1 becomes '?'.
template <class Char>
void PutText(Output& out, const Spec& spec, const Char* text, int length) {
    if (spec.precision >= 0 && spec.precision < length) length = spec.precision;
    int pad = spec.width - length;
    if (!spec.leftAlign) out.Repeat(PadChar(spec), pad);
    for (int i = 0; i < length; ++i) {
        unsigned code = static_cast<unsigned>(text[i]) & (sizeof(Char) == 1 ? 0xFFu : 0xFFFFu);
        out.Put(code > 0xFF ? '?' : static_cast<char>(code));
    }
    if (spec.leftAlign) out.Repeat(' ', pad);
}

template <class Char>
void PutString(Output& out, const Spec& spec, const Char* text) {
    static const char kNull[] = "(null)";
    if (!text) return PutText(out, spec, kNull, sizeof kNull - 1);
    int length = 0;
    while (text[length]) ++length;
    PutText(out, spec, text, length);
}

void PutNumber(Output& out, const Spec& spec, char type, DWORD bits) {
    bool negative = false;
    DWORD magnitude = bits;
    if (type == 'd' || type == 'i') {
        LONG value = spec.size == Size::Short ? static_cast<SHORT>(bits) : static_cast<LONG>(bits);
        negative = value < 0;
        magnitude = negative ? 0u - static_cast<DWORD>(value) : static_cast<DWORD>(value);
    } else if (spec.size == Size::Short) {
        magnitude = static_cast<WORD>(bits);
    }

    char digits[12];
    int count = 0;
    const bool hex = type == 'x' || type == 'X';
    const char* alphabet = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    const DWORD base = hex ? 16 : 10;
    do {
        digits[count++] = alphabet[magnitude % base];
        magnitude /= base;
    } while (magnitude);

    const char* prefix = hex && spec.hexPrefix ? (type == 'X' ? "0X" : "0x") : "";
    const int prefixLength = (negative ? 1 : 0) + (*prefix ? 2 : 0);
    int zeros = spec.precision > count ? spec.precision - count : 0;
    int pad = spec.width - prefixLength - zeros - count;
    const bool padWithZeros = PadChar(spec) == '0' && spec.precision < 0;
    if (padWithZeros && pad > 0) {
        zeros += pad;
        pad = 0;
    }

    if (!spec.leftAlign) out.Repeat(' ', pad);
    if (negative) out.Put('-');
    for (; *prefix; ++prefix) out.Put(*prefix);
    out.Repeat('0', zeros);
    while (count) out.Put(digits[--count]);
    if (spec.leftAlign) out.Repeat(' ', pad);
}

}  // namespace

extern "C" {

int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments) {
    Output out(buffer);
    while (*format) {
        if (*format != '%') {
            out.Put(*format++);
            continue;
        }
        ++format;
        Spec spec = ParseSpec(format);
        const char type = *format;
        if (!type) break;
        ++format;
        switch (type) {
            case 'c':
            case 'C': {
                bool wide = spec.size == Size::Long || (type == 'C' && spec.size != Size::Short);
                if (wide) {
                    WCHAR c = static_cast<WCHAR>(va_arg(arguments, int));
                    PutText(out, spec, &c, 1);
                } else {
                    char c = static_cast<char>(va_arg(arguments, int));
                    PutText(out, spec, &c, 1);
                }
                break;
            }
            case 's':
            case 'S': {
                bool wide = spec.size == Size::Long || (type == 'S' && spec.size != Size::Short);
                if (wide)
                    PutString(out, spec, va_arg(arguments, const WCHAR*));
                else
                    PutString(out, spec, va_arg(arguments, const char*));
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
                PutNumber(out, spec, type, va_arg(arguments, DWORD));
                break;
            default:  // "%%" and any type the dialect does not know
                out.Put(type);
                break;
        }
    }
    return out.Finish();
}

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = wvsprintfA(buffer, format, arguments);
    va_end(arguments);
    return written;
}

}  // extern "C"
