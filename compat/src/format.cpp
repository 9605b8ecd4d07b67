// wvsprintfA: the Win32 dialect, not C's. No floating point, no '+' or ' ' flags, no '*'
// widths; a type it does not know is copied as it stands; NULL strings print as "(null)".
#include <windows.h>

namespace {

// Formats text into a caller's buffer by walking the format once. Plain characters go straight to
// Output; after a '%', ParseConversion reads flags, width, precision and size, and the type letter
// then picks PutText, PutString or PutNumber, which takes the next argument's value. Everything is
// written through Output, which alone enforces the limit, so the other code may produce more than
// fits without checking.
constexpr int kOutputLimit = 1024;  // bytes, terminator included

class Output {
  public:
    explicit Output(char* buffer) : buffer_(buffer) {}
    void Put(char c) {
        // Characters past the 1023rd are dropped silently, which leaves room for the terminator.
        if (length_ < kOutputLimit - 1) buffer_[length_++] = c;
    }
    void Repeat(char c, int count) {
        // A negative count writes nothing, so callers pass width minus length unchecked.
        for (; count > 0; --count) Put(c);
    }
    // Must come last: it terminates the text and returns its length without the terminator.
    int Finish() {
        buffer_[length_] = '\0';
        return length_;
    }

  private:
    char* buffer_;
    int length_ = 0;
};

enum class Size { Default, Short, Long };

struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    bool hexPrefix = false;
    int width = 0;
    // -1 means no precision was given, which differs from an explicit 0.
    int precision = -1;
    Size size = Size::Default;
};

// Advances the caller's pointer past the digits; with none it returns 0.
int ParseCount(const char*& format) {
    int value = 0;
    while (*format >= '0' && *format <= '9') {
        // Growth stops once the value reaches the limit, yet the remaining digits are still
        // consumed. The result is at most 10239, so it cannot overflow: "99999" gives 9999.
        if (value < kOutputLimit) value = value * 10 + (*format - '0');
        ++format;
    }
    return value;
}

// Leaves the pointer on the type letter, which the caller reads. The order is fixed: flags in any
// sequence, width, precision, size.
Conversion ParseConversion(const char*& format) {
    Conversion conv;
    for (;; ++format) {
        if (*format == '-')
            conv.leftAlign = true;
        else if (*format == '#')
            conv.hexPrefix = true;
        else if (*format == '0')
            conv.zeroPad = true;
        else
            break;
    }
    conv.width = ParseCount(format);
    if (*format == '.') {
        ++format;
        // A '.' with no digits after it gives precision 0.
        conv.precision = ParseCount(format);
    }
    if (*format == 'h') {
        conv.size = Size::Short;
        ++format;
    } else if (*format == 'l') {
        conv.size = Size::Long;
        ++format;
    }
    return conv;
}

// Left alignment overrides '0', since zeros after a number would change its value.
char PadChar(const Conversion& conv) {
    return conv.zeroPad && !conv.leftAlign ? '0' : ' ';
}

// Narrow and wide text share the padding; a wide character outside Latin-1 becomes '?'.
template <class Char>
void PutText(Output& out, const Conversion& conv, const Char* text, int length) {
    // Precision cuts the text before the padding is worked out: "%-6.3s" with "abcdef" gives "abc"
    // and three spaces.
    if (conv.precision >= 0 && conv.precision < length) length = conv.precision;
    int pad = conv.width - length;
    if (!conv.leftAlign) out.Repeat(PadChar(conv), pad);
    for (int i = 0; i < length; ++i) {
        // The mask undoes sign extension: a char of 0xE9 may widen to 0xFFFFFFE9 and would
        // otherwise print as '?'.
        unsigned code = static_cast<unsigned>(text[i]) & (sizeof(Char) == 1 ? 0xFFu : 0xFFFFu);
        out.Put(code > 0xFF ? '?' : static_cast<char>(code));
    }
    if (conv.leftAlign) out.Repeat(' ', pad);
}

template <class Char>
void PutString(Output& out, const Conversion& conv, const Char* text) {
    static const char kNull[] = "(null)";
    // The substitute obeys width and precision too: "%.3s" gives "(nu".
    if (!text) return PutText(out, conv, kNull, sizeof kNull - 1);
    int length = 0;
    while (text[length]) ++length;
    // The whole text is measured first, so it needs a terminator even when a precision will
    // shorten it.
    PutText(out, conv, text, length);
}

// Lays out padding, sign or prefix, zeros and digits in that order; left alignment moves the
// padding to the end.
void PutNumber(Output& out, const Conversion& conv, char type, DWORD bits) {
    bool negative = false;
    DWORD magnitude = bits;
    if (type == 'd' || type == 'i') {
        LONG value = conv.size == Size::Short ? static_cast<SHORT>(bits) : static_cast<LONG>(bits);
        negative = value < 0;
        // Negated as unsigned, because -2147483648 has no positive LONG; the result is 2147483648.
        magnitude = negative ? 0u - static_cast<DWORD>(value) : static_cast<DWORD>(value);
    } else if (conv.size == Size::Short) {
        magnitude = static_cast<WORD>(bits);
    }

    // Enough for the longest case, the ten decimal digits of 4294967295.
    char digits[12];
    int count = 0;
    const bool hex = type == 'x' || type == 'X';
    const char* alphabet = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    const DWORD base = hex ? 16 : 10;
    // Digits come out lowest first and are written in reverse later. The body runs at least once,
    // so zero prints as "0".
    do {
        digits[count++] = alphabet[magnitude % base];
        magnitude /= base;
    } while (magnitude);

    const char* prefix = hex && conv.hexPrefix ? (type == 'X' ? "0X" : "0x") : "";
    const int prefixLength = (negative ? 1 : 0) + (*prefix ? 2 : 0);
    int zeros = conv.precision > count ? conv.precision - count : 0;
    int pad = conv.width - prefixLength - zeros - count;
    // An explicit precision turns zero padding off: "%08.3d" with 5 gives five spaces and "005".
    const bool padWithZeros = PadChar(conv) == '0' && conv.precision < 0;
    if (padWithZeros && pad > 0) {
        // Padding turned into zeros lands after the sign or prefix: "%08d" with -42 has 5 to pad
        // and gives "-0000042".
        zeros += pad;
        pad = 0;
    }

    if (!conv.leftAlign) out.Repeat(' ', pad);
    if (negative) out.Put('-');
    for (; *prefix; ++prefix) out.Put(*prefix);
    out.Repeat('0', zeros);
    while (count) out.Put(digits[--count]);
    if (conv.leftAlign) out.Repeat(' ', pad);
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
        Conversion conv = ParseConversion(format);
        const char type = *format;
        // The format ended inside a conversion, which prints nothing; stepping further would pass
        // the terminator.
        if (!type) break;
        ++format;
        switch (type) {
            case 'c':
            case 'C': {
                // Lower case is narrow unless 'l' is given, upper case wide unless 'h' is; 's' and
                // 'S' follow the same rule.
                bool wide = conv.size == Size::Long || (type == 'C' && conv.size != Size::Short);
                if (wide) {
                    // Variable arguments promote small types to int, so the character is fetched
                    // as one and narrowed.
                    WCHAR c = static_cast<WCHAR>(va_arg(arguments, int));
                    PutText(out, conv, &c, 1);
                } else {
                    char c = static_cast<char>(va_arg(arguments, int));
                    PutText(out, conv, &c, 1);
                }
                break;
            }
            case 's':
            case 'S': {
                bool wide = conv.size == Size::Long || (type == 'S' && conv.size != Size::Short);
                if (wide)
                    PutString(out, conv, va_arg(arguments, const WCHAR*));
                else
                    PutString(out, conv, va_arg(arguments, const char*));
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
                // One DWORD is taken whatever the size; PutNumber does the narrowing for 'h'.
                PutNumber(out, conv, type, va_arg(arguments, DWORD));
                break;
            default:  // "%%" and any type the dialect does not know
                // Only the type letter is printed and no argument is taken: "%5q" gives "q".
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
