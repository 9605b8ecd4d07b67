/*
 * Checks how command-line text becomes numbers, word lists, bytes and interface ids, and how
 * result codes become names. Malformed input has to end in a thrown Failure, not in a partial
 * value. The word-list test feeds the formatter's text back into the parser, so both must agree on
 * the run notation.
 */
#include <gtest/gtest.h>

#include "args.h"
#include "call_args.h"
#include "failure.h"
#include "hresult_names.h"

namespace kxctl {
namespace {

TEST(Parsing, U32AcceptsDecimalAndHexWithinRange) {
    EXPECT_EQ(0u, ParseU32("0", "v"));
    EXPECT_EQ(0xFFFFFFFFu, ParseU32("4294967295", "v"));
    EXPECT_EQ(0xA5A5u, ParseU32("0xA5a5", "v"));
    EXPECT_EQ(255u, ParseU32Max("255", 255, "v"));
    // 4294967296 and 0x100000000 are both 2^32, one past the largest value. The others are empty,
    // signed, a prefix without digits, or hold a character that is no decimal digit.
    for (const char* bad : {"", "-1", "4294967296", "0x", "0x100000000", "12a", " 1", "1e3"}) {
        EXPECT_THROW(ParseU32(bad, "v"), Failure) << bad;
    }
    EXPECT_THROW(ParseU32Max("256", 255, "v"), Failure);
}

TEST(Parsing, WordListsAndTheirRunsRoundTrip) {
    EXPECT_EQ(ParseWordList("1,0x10,3*7", "v"), (std::vector<uint32_t>{1, 16, 7, 7, 7}));
    EXPECT_TRUE(ParseWordList("-", "v").empty());
    EXPECT_THROW(ParseWordList("1,,2", "v"), Failure);
    // Count first, then value: this would expand to two million words, so the length is bounded.
    EXPECT_THROW(ParseWordList("2000000*1", "v"), Failure);
    const uint32_t words[] = {0x8000, 0, 0, 0, 5, 5};
    std::string text = FormatWordList(words, 6);
    // Three zeros fold into a run, but a pair stays written out.
    EXPECT_EQ("0x8000,3*0x0,0x5,0x5", text);
    EXPECT_EQ(ParseWordList(text, "v"), std::vector<uint32_t>(words, words + 6));
}

TEST(Parsing, BytesAsHexOrText) {
    EXPECT_EQ(ParseBytes("01ff:0A", "v"), (std::vector<uint8_t>{1, 0xFF, 0x0A}));
    EXPECT_EQ(ParseBytes("text:Ab", "v"), (std::vector<uint8_t>{'A', 'b'}));
    // An odd number of digits leaves half a byte.
    EXPECT_THROW(ParseBytes("abc", "v"), Failure);
    EXPECT_THROW(ParseBytes("zz", "v"), Failure);
}

TEST(Parsing, IidsByNameOrText) {
    EXPECT_TRUE(IsEqualIID(ParseIid("IDrvBMixer"), IID_IDrvBMixer));
    EXPECT_TRUE(IsEqualIID(ParseIid("{CBC32380-0989-11D4-98F8-CFB4FCFFF857}"), IID_IDrvUnit));
    EXPECT_THROW(ParseIid("{CBC32380-0989-11D4-98F8-CFB4FCFFF857}x"), Failure);
    EXPECT_THROW(ParseIid("IDrvNothing"), Failure);
}

TEST(HresultNames, NamedCodesWin32FacilityAndHex) {
    const struct {
        uint32_t hr;
        const char* name;
    } cases[] = {
        {0, "S_OK"},
        {1, "S_FALSE"},
        {0x80004005, "E_FAIL"},
        {0x80070057, "E_INVALIDARG"},
        {0x80004003, "E_POINTER"},
        {0x8007000E, "E_OUTOFMEMORY"},
        {0x80004002, "E_NOINTERFACE"},
        {0x80004001, "E_NOTIMPL"},
        {0x80040111, "CLASS_E_CLASSNOTAVAILABLE"},
        {0x80040110, "CLASS_E_NOAGGREGATION"},
        {0x80070002, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
        {0x800703E3, "HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED)"},
        {0x800704D2, "HRESULT_FROM_WIN32(1234)"},
        {0x8badf00d, "0x8BADF00D"},
    };
    for (const auto& c : cases) EXPECT_EQ(HrName(int32_t(c.hr)), c.name) << std::hex << c.hr;
    // The hex code follows a name, but is not repeated when it already stands in for one.
    EXPECT_EQ("E_INVALIDARG (0x80070057)", HrText(int32_t(0x80070057)));
    EXPECT_EQ("0x8BADF00D", HrText(int32_t(0x8badf00d)));
}

}  // namespace
}  // namespace kxctl
