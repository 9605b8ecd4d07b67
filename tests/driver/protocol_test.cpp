// The protocol header's numbers against the protocol reference (driver/PROTOCOL.md), and the
// driver's interface rows against both.
#include <gtest/gtest.h>
#include <kestrix/protocol.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "interfaces.h"

namespace {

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

std::string Reference() {
    std::ifstream file(KX_PROTOCOL_REFERENCE);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

uint32_t Number(const std::string& text) {
    return uint32_t(std::stoul(text, nullptr, 0));
}

// The rows of the Codes table: | name | WireIface | InterfaceType |.
std::map<std::string, Codes> ReferenceCodes(const std::string& reference) {
    std::map<std::string, Codes> codes;
    static const std::regex kRow(R"(\n\| ([A-Za-z ]+) \| (\d+) \| (\d+|–) \|)");
    for (std::sregex_iterator it(reference.begin(), reference.end(), kRow), end; it != end; ++it) {
        const std::smatch& m = *it;
        codes[m[1]] = Codes{Number(m[2]), m[3] == "–" ? -1 : int(Number(m[3]))};
    }
    return codes;
}

uint32_t Stated(const std::string& reference, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(reference, m, std::regex(pattern))) {
        ADD_FAILURE() << "the reference does not state " << pattern;
        return 0;
    }
    return Number(m[1]);
}

TEST(Protocol, HeaderCodesAreTheReferenceCodes) {
    std::map<std::string, Codes> reference = ReferenceCodes(Reference());
    ASSERT_EQ(kHeader.size(), reference.size());
    for (const auto& [name, codes] : kHeader) {
        ASSERT_EQ(1u, reference.count(name)) << name;
        EXPECT_EQ(reference[name].wire, codes.wire) << name;
        EXPECT_EQ(reference[name].type, codes.type) << name;
    }
}

TEST(Protocol, HeaderFixedNumbersAreTheReferenceNumbers) {
    std::string reference = Reference();
    EXPECT_EQ(Stated(reference, "IOCTL_PROXY_CALL (0x[0-9A-F]+)"), IOCTL_PROXY_CALL);
    EXPECT_EQ(Stated(reference, "Object id (0x[0-9A-F]+) is the manager lookup\\s+id"),
              KX_MANAGER_LOOKUP_ID);
    EXPECT_EQ(Stated(reference, "signature (0x[0-9A-F]+)"), KX_EVENT_SIGNATURE);
    EXPECT_EQ(Stated(reference, "InterfaceType (\\d+) stands for an IID of no interface"),
              uint32_t(KxTypeNone));
}

// Every message table's Wire column and every "IDrvXxx (n)" heading name a code of the table.
TEST(Protocol, MessageTablesUseTheCodesOfTheCodesTable) {
    std::string reference = Reference();
    std::map<std::string, Codes> codes = ReferenceCodes(reference);
    static const std::regex kNamed(R"((I[A-Za-z]+) \((\d+)\))");
    int named = 0;
    for (std::sregex_iterator it(reference.begin(), reference.end(), kNamed), end; it != end;
         ++it, ++named) {
        const std::smatch& m = *it;
        ASSERT_EQ(1u, codes.count(m[1])) << m[0];
        EXPECT_EQ(codes[m[1]].wire, Number(m[2])) << m[0];
    }
    EXPECT_GE(named, 12);
    std::map<uint32_t, bool> wires;
    for (const auto& [name, c] : codes) wires[c.wire] = true;
    static const std::regex kWireRow(R"(\n\| (\d+) \| (\d+)[^|]*\| )");
    int rows = 0;
    for (std::sregex_iterator it(reference.begin(), reference.end(), kWireRow), end; it != end;
         ++it, ++rows) {
        EXPECT_TRUE(wires[Number((*it)[1])]) << (*it)[0];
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
        EXPECT_EQ(uint32_t(codes.type), kxdrv::TypeOfIid(row->iid)) << name;
    }
}

}  // namespace
