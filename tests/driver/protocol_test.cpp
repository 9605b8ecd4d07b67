// The protocol header's numbers against the protocol reference (driver/PROTOCOL.md), and the
// driver's interface rows against both.
#include <gtest/gtest.h>
#include <ctype.h>
#include <kestrix/protocol.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces.h"

namespace {

// Holds the two numbers of one name. The table built from the header and the one parsed from the
// reference share this shape, so a test can compare them field by field.
struct Codes {
    uint32_t wire;
    int type;  // -1: none
};

// What the header says, by the names the reference uses.
const std::map<std::string, Codes> kHeader = {
    {"IUnknown", {KxWireRemoteUnknown, KxTypeUnknown}},
    {"IDrvAdapterMgr", {KxWireAdapterMgr, KxTypeAdapterMgr}},
    {"IDrvDevice", {KxWireDevice, KxTypeDevice}},
    {"IDrvProfile", {KxWireProfile, KxTypeProfile}},
    {"IDrvBMixer", {KxWireBMixer, KxTypeBMixer}},
    {"IDrvBMixerLine", {KxWireBMixerLine, KxTypeBMixerLine}},
    {"ICallbackManager", {KxWireCallbackManager, KxTypeCallbackManager}},
    {"IDrvChannelMgr", {KxWireChannelMgr, KxTypeChannelMgr}},
    {"IDrvChannel", {KxWireChannel, KxTypeChannel}},
    {"IDrvCorvel", {KxWireCorvel, KxTypeCorvel}},
    {"IDrvRemote", {KxWireRemote, KxTypeRemote}},
    {"IDrvFeatureSet", {KxWireFeatureSet, KxTypeFeatureSet}},
    {"IDrvUnitMgr", {KxWireUnitMgr, KxTypeUnitMgr}},
    {"IDrvUnit", {KxWireUnit, KxTypeUnit}},
    {"root request", {KxWireRoot, -1}},
};

// A file that cannot be opened gives an empty string and no failure here. The size check in the
// first test then reports it, because no codes are parsed from empty text.
std::string Reference() {
    std::ifstream file(KX_PROTOCOL_REFERENCE);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Looks at the first character only, so "0x10" and "7 (old)" both count as numbers. The cast is
// needed because isdigit is undefined for the negative values a signed char can hold.
bool IsNumber(const std::string& text) {
    return !text.empty() && isdigit(static_cast<unsigned char>(text[0]));
}

// Base 0 lets the prefix choose the base: "0x10" gives 16 and "10" gives 10. Parsing stops at the
// first character that does not fit, and text without a leading number throws.
uint32_t Number(const std::string& text) {
    return uint32_t(std::stoul(text, nullptr, 0));
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Every row of every table, each with the first cell of its table's header row.
struct Row {
    std::string table;
    std::vector<std::string> cells;
};
// The first line of a run of lines starting with '|' is the header, and later rows carry its first
// cell as their table. The leading '|' is cut off and the closing one adds no cell, so "| A | 1 |
// 2 |" gives exactly three cells.
std::vector<Row> TableRows(const std::string& reference) {
    std::vector<Row> rows;
    std::istringstream lines(reference);
    std::string line, header;
    bool inTable = false;
    while (std::getline(lines, line)) {
        // Any other line, a blank one included, ends the table, so the next '|' line is taken as a
        // new header.
        if (line.empty() || line[0] != '|') {
            inTable = false;
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream parts(line.substr(1));
        for (std::string cell; std::getline(parts, cell, '|');) cells.push_back(Trim(cell));
        if (!inTable) {
            header = cells.empty() ? "" : cells[0];
            inTable = true;
        } else if (cells.empty() || cells[0].rfind("---", 0) != 0) {
            rows.push_back(Row{header, cells});
        }
    }
    return rows;
}

// The Codes table: | Interface | WireIface | InterfaceType |.
std::map<std::string, Codes> ReferenceCodes(const std::string& reference) {
    std::map<std::string, Codes> codes;
    for (const Row& row : TableRows(reference)) {
        // Both checks pick out the Codes table: its header starts with "Interface" and its rows
        // have three cells.
        if (row.table != "Interface" || row.cells.size() != 3) continue;
        const std::string& type = row.cells[2];
        // A type cell that does not start with a digit becomes -1, which is how kHeader marks the
        // root request. If a name occurs twice, the later row wins.
        codes[row.cells[0]] = Codes{Number(row.cells[1]), IsNumber(type) ? int(Number(type)) : -1};
    }
    return codes;
}

// The number the reference states between `before` and `after`, lines joined.
uint32_t Stated(std::string reference, const std::string& before, const std::string& after) {
    // A phrase may be wrapped over two lines in the reference, so newlines become spaces before
    // the search. The text is passed by value, which leaves the caller's copy as it was.
    for (char& c : reference) c = c == '\n' ? ' ' : c;
    // The words in `before` may also occur where no number follows, so each occurrence is tried
    // until one has both a number and `after` behind it.
    for (size_t at = reference.find(before); at != std::string::npos;
         at = reference.find(before, at + 1)) {
        const size_t number = at + before.size();
        const size_t end = reference.find_first_not_of("0123456789abcdefABCDEFx", number);
        if (end > number && reference.compare(end, after.size(), after) == 0) {
            return Number(reference.substr(number, end - number));
        }
    }
    ADD_FAILURE() << "the reference does not state \"" << before << "n" << after << "\"";
    // The failure is not fatal. Returning 0 lets the caller go on to its remaining numbers.
    return 0;
}

TEST(Protocol, HeaderCodesAreTheReferenceCodes) {
    std::map<std::string, Codes> reference = ReferenceCodes(Reference());
    // Equal sizes, together with finding every header name below, mean that the two sets of names
    // are the same. Without this, an extra row in the reference would pass unnoticed.
    ASSERT_EQ(kHeader.size(), reference.size());
    for (const auto& [name, codes] : kHeader) {
        ASSERT_EQ(1u, reference.count(name)) << name;
        EXPECT_EQ(reference[name].wire, codes.wire) << name;
        EXPECT_EQ(reference[name].type, codes.type) << name;
    }
}

TEST(Protocol, HeaderFixedNumbersAreTheReferenceNumbers) {
    const std::string reference = Reference();
    EXPECT_EQ(IOCTL_PROXY_CALL, Stated(reference, "control code is IOCTL_PROXY_CALL ", "."));
    EXPECT_EQ(KX_MANAGER_LOOKUP_ID, Stated(reference, "Object id ", " is the manager lookup id"));
    EXPECT_EQ(KX_EVENT_SIGNATURE, Stated(reference, "ends with the signature ", "."));
    EXPECT_EQ(Stated(reference, "InterfaceType ", " stands for an IID of no interface"),
              uint32_t(KxTypeNone));
    EXPECT_EQ(KX_DIAGNOSTICS_METHOD,
              Stated(reference, "diagnostics (ours; the server never sends method ", ")"));
    EXPECT_EQ(KX_DIAGNOSTICS_HEAD_BYTES, Stated(reference, "n entries | ", "+"));
    EXPECT_EQ(KX_DIAGNOSTICS_ENTRY_BYTES, Stated(reference, "+", "\u00b7max"));
    EXPECT_EQ(KX_DIAGNOSTICS_MAX_ENTRIES, Stated(reference, "max at most ", " |"));
    EXPECT_EQ(KX_OWNERS_METHOD,
              Stated(reference, "owners (ours; the server never sends method ", ")"));
    EXPECT_EQ(KX_OWNERS_HEAD_BYTES, Stated(reference, "handle entry; n entries | ", "+"));
    EXPECT_EQ(KX_OWNER_ENTRY_BYTES, Stated(reference, "Written length: 108 + ", "n."));
    EXPECT_EQ(Stated(reference, "An entry is ", " u32"), uint32_t(KxOwnerWords));
    EXPECT_EQ(KX_OWNER_ENTRY_BYTES, 4u * KxOwnerWords);
    EXPECT_EQ(KX_OWNERS_MAX_ENTRIES, Stated(reference, "method 7): max at most ", " |"));
}

// Every message table's Wire column and every "IDrvXxx (n)" in the text name a code of the
// Codes table.
TEST(Protocol, MessageTablesUseTheCodesOfTheCodesTable) {
    const std::string reference = Reference();
    std::map<std::string, Codes> codes = ReferenceCodes(reference);
    int named = 0;
    for (size_t open = reference.find(" ("); open != std::string::npos;
         open = reference.find(" (", open + 1)) {
        // The name runs back from the bracket to the nearest space or newline: "see IUnit (7)"
        // gives "IUnit" and "7". With neither in front, npos + 1 wraps to 0, the start of the
        // text.
        size_t start = reference.find_last_of(" \n", open - 1) + 1;
        size_t close = reference.find(')', open);
        std::string name = reference.substr(start, open - start);
        std::string code = reference.substr(open + 2, close - open - 2);
        if (name.rfind("I", 0) != 0 || !IsNumber(code) || !codes.count(name)) continue;
        EXPECT_EQ(codes[name].wire, Number(code)) << name;
        ++named;
    }
    // The lower bound keeps the test from passing when the scan matches nothing.
    EXPECT_GE(named, 12);
    std::map<uint32_t, bool> wires;
    for (const auto& [name, c] : codes) wires[c.wire] = true;
    int rows = 0;
    for (const Row& row : TableRows(reference)) {
        if (row.table != "Wire") continue;
        ASSERT_TRUE(IsNumber(row.cells[0])) << row.cells[0];
        // Looking up an unknown code inserts false, so a code missing from the Codes table fails
        // here.
        EXPECT_TRUE(wires[Number(row.cells[0])]) << row.cells[0];
        ++rows;
    }
    EXPECT_GE(rows, 25);
}

TEST(Protocol, DriverRowsCarryTheReferenceCodesAndNames) {
    for (const auto& [name, codes] : ReferenceCodes(Reference())) {
        if (codes.type < 0) continue;
        EXPECT_STREQ(name.c_str(), kxdrv::KindName(uint32_t(codes.type)));
        const kxdrv::InterfaceRow* row = kxdrv::InterfaceOfType(uint32_t(codes.type));
        ASSERT_NE(nullptr, row) << name;
        EXPECT_EQ(codes.wire, row->methods->wireIface) << name;
        // Closes the circle from type to row to IID and back to the same type.
        EXPECT_EQ(uint32_t(codes.type), kxdrv::TypeOfIid(row->iid)) << name;
    }
}

}  // namespace
