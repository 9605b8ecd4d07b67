// wvsprintfA in the Win32 dialect, as the report lines use it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

// One conversion of a single 32-bit argument. Negative numbers and characters go through the same
// DWORD, so the format alone decides how the bits are read.
struct NumberCase {
    const char* format;
    DWORD value;
    const char* expected;
};

// Width is a minimum, so 0x12345 under %04X keeps all five digits. It counts the sign and the 0x
// prefix: -42 under %05d gives -0042. A minus flag overrides zero padding, and h keeps the low 16
// bits: 0x12345 becomes 0x2345, or 9029, and 0x1FFFF becomes 0xFFFF, or -1. An unknown conversion
// such as %y yields its own letter.
const NumberCase kNumberCases[] = {
    {"%08X", 0x1F, "0000001F"},
    {"%08X", 0xC0000005, "C0000005"},
    {"%04X", 0x1B, "001B"},
    {"%04X", 0x12345, "12345"},
    {"%02X", 0x1, "01"},
    {"%x", 0xABC, "abc"},
    {"%#x", 0x1F, "0x1f"},
    {"%#010X", 0x1F, "0X0000001F"},
    {"%d", DWORD(-5), "-5"},
    {"%d", 0x80000000, "-2147483648"},
    {"%05d", DWORD(-42), "-0042"},
    {"%-5d|", 42, "42   |"},
    {"%-05d|", 42, "42   |"},
    {"%5u", 7, "    7"},
    {"%u", 0xFFFFFFFF, "4294967295"},
    {"%i", 12, "12"},
    {"%ld", DWORD(-3), "-3"},
    {"%lx", 0xBEEF, "beef"},
    {"%hd", 0x1FFFF, "-1"},
    {"%hu", 0x12345, "9029"},
    {"%hX", 0x12345, "2345"},
    {"%.4d", 7, "0007"},
    {"%6.3u|", 5, "   005|"},
    {"%c", 'A', "A"},
    {"%3c", 'x', "  x"},
    {"%-3c|", 'x', "x  |"},
    {"100%%", 0, "100%"},
    {"%y", 0, "y"},
};

TEST(WvsprintfTest, FormatsNumbersAndCharacters) {
    for (const NumberCase& c : kNumberCases) {
        char buffer[64];
        // With no zero bytes left beforehand, the string ends where expected only if the call
        // writes the terminator itself.
        memset(buffer, '#', sizeof buffer);
        int written = wsprintfA(buffer, c.format, c.value);
        EXPECT_STREQ(buffer, c.expected) << c.format;
        EXPECT_EQ(written, int(strlen(c.expected))) << c.format;
    }
}

struct TextCase {
    const char* format;
    const char* value;
    const char* expected;
};

// Precision cuts the text before width pads it: %-6.3s keeps abc, then adds three spaces. A null
// pointer prints as (null).
const TextCase kTextCases[] = {
    {"%s", "abc", "abc"},        {"[%s]", "", "[]"},        {"%-5s|", "ab", "ab   |"},
    {"%5s", "ab", "   ab"},      {"%.2s", "abcdef", "ab"},  {"%-6.3s|", "abcdef", "abc   |"},
    {"%hs", "narrow", "narrow"}, {"%s", nullptr, "(null)"},
};

TEST(WvsprintfTest, FormatsStrings) {
    for (const TextCase& c : kTextCases) {
        char buffer[64];
        memset(buffer, '#', sizeof buffer);
        int written = wsprintfA(buffer, c.format, c.value);
        EXPECT_STREQ(buffer, c.expected) << c.format;
        EXPECT_EQ(written, int(strlen(c.expected))) << c.format;
    }
}

TEST(WvsprintfTest, WideArgumentsAreNarrowed) {
    const WCHAR wide[] = {'w', 'i', 'd', 'e', 0x263A, 0};
    char buffer[32];
    // 0x263A has no narrow form here and becomes a question mark, so the count is 5 + 1 + 5 + 1 +
    // 1 = 13.
    EXPECT_EQ(13, wsprintfA(buffer, "%ls|%S|%lc", wide, wide, WCHAR('Z')));
    EXPECT_STREQ("wide?|wide?|Z", buffer);
}

TEST(WvsprintfTest, FormatsAReportLineWithSeveralValues) {
    char buffer[64];
    int written = wsprintfA(buffer, "SS:ESP:%04X:%08X  EBP:%08X\n", 0x2B, 0xBFFF0010, 0x0012FF80);
    EXPECT_STREQ("SS:ESP:002B:BFFF0010  EBP:0012FF80\n", buffer);
    EXPECT_EQ(35, written);
}

TEST(WvsprintfTest, OutputStopsAt1024BytesWithItsTerminator) {
    std::string longText(2000, 'a');
    char buffer[1100];
    memset(buffer, '#', sizeof buffer);
    // The limit of 1024 includes the terminator, leaving 1023 characters; the 5 from %d no longer
    // fits and is dropped.
    EXPECT_EQ(1023, wsprintfA(buffer, "%s%d", longText.c_str(), 5));
    EXPECT_EQ(std::string(buffer), std::string(1023, 'a'));
    // The terminator sits at index 1023, so the next byte must still hold its fill.
    EXPECT_EQ('#', buffer[1024]);
}

TEST(WvsprintfTest, TakesAVaList) {
    // A va_list can only be started inside a variadic function, hence this wrapper.
    struct Local {
        static int Format(char* buffer, const char* format, ...) {
            va_list values;
            va_start(values, format);
            int written = wvsprintfA(buffer, format, values);
            va_end(values);
            return written;
        }
    };
    char buffer[64];
    EXPECT_EQ(6, Local::Format(buffer, "%s=%u,%c", "n", 12u, 'k'));
    EXPECT_STREQ("n=12,k", buffer);
}

}  // namespace
