#include "method_table.h"

#include <strings.h>

namespace kxctl {
namespace {

// Row builders: one per argument kind, so each row below reads like its header declaration.
ArgRow U32(const char* name) {
    return {name, ArgKind::U32};
}
ArgRow U32Ref(const char* name) {
    return {name, ArgKind::U32Ref, Dir::InOut};
}
ArgRow U32Out(const char* name) {
    return {name, ArgKind::U32Out, Dir::Out};
}
ArgRow U8Ref(const char* name) {
    return {name, ArgKind::U8Ref, Dir::InOut};
}
ArgRow Words(const char* name, uint32_t count, Dir dir) {
    return {name, ArgKind::Words, dir, count};
}
ArgRow WordList(const char* name, Dir dir) {
    return {name, ArgKind::WordList, dir};
}
ArgRow Bytes(const char* name, uint32_t count, Dir dir) {
    return {name, ArgKind::Bytes, dir, count};
}
ArgRow ByteList(const char* name, Dir dir) {
    return {name, ArgKind::ByteList, dir};
}
ArgRow CountOf(const char* name, int target) {
    return {name, ArgKind::Count, Dir::In, 0, target};
}
ArgRow Text(const char* name) {
    return {name, ArgKind::Text};
}
ArgRow Iid(const char* name) {
    return {name, ArgKind::Iid};
}
ArgRow Object(const char* name) {
    return {name, ArgKind::Object};
}
ArgRow Yielded(const char* name, const char* yields) {
    return {name, ArgKind::Yield, Dir::Out, 0, -1, yields};
}
ArgRow Triple(const char* name) {
    return {name, ArgKind::Triple, Dir::InOut};
}

// Short names that keep the rows below readable.
const Dir In = Dir::In;
const Dir InOut = Dir::InOut;

MethodRow QueryInterfaceRow() {
    return {0, "QueryInterface", {Iid("riid"), Yielded("object", nullptr)}};
}
MethodRow RegisterSinkRow(uint32_t slot) {
    return {slot,
            "RegisterSink",
            {{"sink", ArgKind::Sink}, U32("value"), U32("context"), U32Out("cookie")}};
}
MethodRow UnregisterSinkRow(uint32_t slot) {
    return {slot, "UnregisterSink", {U32("cookie")}};
}

std::vector<MethodRow> With(std::vector<MethodRow> rows) {
    rows.insert(rows.begin(), QueryInterfaceRow());
    return rows;
}

// The rows of one interface: QueryInterface, then slot 3 and on; none for an interface
// without rows of its own here.
template <class I>
std::vector<MethodRow> RowsOf() {
    return {};
}

template <>
std::vector<MethodRow> RowsOf<IDrvAdapterMgr>() {
    return With({{3, "Slot3", {U32("index"), Yielded("device", "IDrvDevice")}},
                 {4, "Slot4", {U32("serial"), Yielded("device", "IDrvDevice")}}});
}

template <>
std::vector<MethodRow> RowsOf<IDrvDevice>() {
    return With({{3, "Slot3", {Iid("riid"), Yielded("object", nullptr)}}});
}

template <>
std::vector<MethodRow> RowsOf<IDrvFeatureSet>() {
    return With(
        {{3, "Slot3", {Words("values", 4, InOut), U32Ref("value"), Bytes("block", 512, InOut)}}});
}

template <>
std::vector<MethodRow> RowsOf<IDrvBMixer>() {
    return With({{3, "Slot3", {Words("record", 13, InOut)}},
                 {4, "Slot4", {U32("index"), Yielded("line", "IDrvBMixerLine")}},
                 {5, "Slot5", {Object("a"), Object("b")}},
                 {6, "Slot6", {Object("a"), Yielded("line", "IDrvBMixerLine")}},
                 {7, "Slot7", {Object("a"), Object("b"), U32("value"), Words("record", 12, In)}}});
}

template <>
std::vector<MethodRow> RowsOf<IDrvBMixerLine>() {
    return With({{3, "Slot3", {Words("record", 29, InOut)}},
                 {4, "Slot4", {U32("a"), Words("record", 12, InOut)}},
                 {5, "Slot5", {U32("a"), Words("record", 12, In)}},
                 {6, "Slot6", {U32("a"), Words("record", 189, InOut)}},
                 RegisterSinkRow(7),
                 UnregisterSinkRow(8),
                 {9, "Slot9", {}}});
}

template <>
std::vector<MethodRow> RowsOf<IDrvProfile>() {
    return With(
        {{3, "Slot3", {Words("values", 25, InOut)}},
         {4, "Slot4", {U32("a"), Words("r4", 4, InOut), Words("r16", 16, InOut), U32Out("value")}},
         {5, "Slot5", {U32("a"), U32("b"), Words("r4", 4, InOut), Yielded("object", "IUnknown")}},
         {6,
          "Slot6",
          {U32("w1"), U32("w2"), U32("w3"), U32("w4"), U32Ref("e"), Words("r256", 256, InOut)}}});
}

template <>
std::vector<MethodRow> RowsOf<IDrvRemote>() {
    return With({{3, "Slot3", {U32Out("value")}},
                 {4, "Slot4", {CountOf("count", 1), ByteList("bytes", InOut)}},
                 RegisterSinkRow(5),
                 UnregisterSinkRow(6)});
}

template <>
std::vector<MethodRow> RowsOf<IDrvCorvel>() {
    return With({{3,
                  "Slot3",
                  {U32("p1"), CountOf("inputCount", 2), ByteList("input", In),
                   CountOf("bothCount", 4), ByteList("both", InOut)}},
                 RegisterSinkRow(4),
                 UnregisterSinkRow(5)});
}

template <>
std::vector<MethodRow> RowsOf<IDrvUnitMgr>() {
    return With(
        {{3, "Slot3", {Text("p1"), U32Out("p2")}},
         {4, "Slot4", {U32("p1")}},
         {5, "Slot5", {U32("p1"), Words("p2", 1, In), Yielded("p3", "IDrvUnit")}},
         {6, "Slot6", {Object("p1")}},
         {7, "Slot7", {Yielded("p1", "IDrvUnit")}},
         {8, "Slot8", {Object("p1"), U32Out("p2")}},
         {9, "Slot9", {Object("p1")}},
         {10, "Slot10", {Object("p1")}},
         {11, "Slot11", {Object("p1")}},
         {12, "Slot12", {Object("p1")}},
         {13, "Slot13", {U32("p1"), U32Ref("p2")}},
         {14, "Slot14", {U32("p1"), U32("p2"), Words("p3", 32, InOut)}},
         {15, "Slot15", {U32("p1"), U32("p2"), CountOf("count", 3), WordList("p4", InOut)}}});
}

template <>
std::vector<MethodRow> RowsOf<IDrvUnit>() {
    return With(
        {{3, "Slot3", {U32("p1"), U32("p2")}},
         {4, "Slot4", {U32("p1"), U32("p2")}},
         {5, "Slot5", {U32("p1"), U32("p2"), U32("p3"), U32("p4")}},
         {6, "Slot6", {U32("p1"), Words("p2", 6, In)}},
         {7, "Slot7", {U32("p1"), U32Ref("p2")}},
         {8, "Slot8", {U32("p1"), U32Ref("p2")}},
         {9, "Slot9", {U32("p1"), U32Ref("p2"), U32Ref("p3"), U32Ref("p4")}},
         {10, "Slot10", {U32("p1"), Words("p2", 6, InOut)}},
         {11, "Slot11", {CountOf("count", 1), WordList("p2", InOut)}},
         {12, "Slot12", {CountOf("count", 1), WordList("p2", In)}},
         {13, "Slot13", {U32("p1"), U8Ref("p2")}},
         {14, "Slot14", {U32("p1"), U32("p2"), U32("p3")}},
         {15, "Slot15", {U32("p1"), U32("p2"), U32("p3")}},
         {16, "Slot16", {U32("p1"), U32("p2"), U32("p3"), U32("p4"), U32("p5")}},
         {17, "Slot17", {U32("p1"), U32("p2"), Words("p3", 6, In)}},
         {18, "Slot18", {U32("p1"), U32("p2"), U32Ref("p3")}},
         {19, "Slot19", {U32("p1"), U32("p2"), U32Ref("p3")}},
         {20, "Slot20", {U32("p1"), U32("p2"), U32Ref("p3"), U32Ref("p4"), U32Ref("p5")}},
         {21, "Slot21", {U32("p1"), U32("p2"), Words("p3", 6, InOut)}},
         {22, "Slot22", {CountOf("count", 1), WordList("p2", In)}},
         {23, "Slot23", {CountOf("count", 1), WordList("p2", In)}},
         {24, "Slot24", {CountOf("count", 1), WordList("p2", In)}},
         {25, "Slot25", {CountOf("count", 1), WordList("p2", In)}},
         {26, "Slot26", {U32("p1")}},
         {27, "Slot27", {U32("p1")}},
         {28, "Slot28", {U32("p1")}},
         {29, "Slot29", {U32("p1")}},
         {30, "Slot30", {CountOf("count", 1), WordList("p2", InOut)}},
         {31, "Slot31", {CountOf("count", 1), WordList("p2", In)}},
         {32, "Slot32", {U32("p1"), U8Ref("p2")}},
         {33, "Slot33", {U32("p1"), U32("p2"), U32("p3"), U32("p4"), U32Ref("p5")}},
         {34, "Slot34", {U32("p1"), U32("p2"), U32Ref("p3")}},
         {35, "Slot35", {U32("p1"), U32("p2"), U32Ref("p3")}},
         {36, "Slot36", {U32("p1"), CountOf("count", 2), WordList("p3", In)}},
         {37, "Slot37", {U32("p1"), CountOf("count", 2), WordList("p3", InOut)}},
         {38, "Slot38", {U32("p1")}},
         {39, "Slot39", {U32("p1")}},
         {40, "Slot40", {U32("p1")}},
         {41, "Slot41", {U32Ref("p1")}},
         {42, "Slot42", {U32("p1"), U8Ref("p2")}},
         {43, "Slot43", {U32("p1"), U32Ref("p2")}},
         {44, "Slot44", {U32("p1"), U32Ref("p2")}},
         {45, "Slot45", {U32("p1"), Words("p2", 2, InOut)}},
         {46, "Slot46", {U32("p1"), Words("p2", 32, InOut)}},
         {47, "Slot47", {U32("p1"), U8Ref("p2")}},
         {48, "Slot48", {U32("p1")}},
         {49, "Slot49", {U32("p1")}},
         {50,
          "Slot50",
          {Bytes("p1", 16, In), U32("p2"), U32("p3"), ByteList("p4", In), CountOf("byteCount", 3)}},
         {51,
          "Slot51",
          {Bytes("p1", 16, In), U32("p2"), U32("p3"), ByteList("p4", InOut),
           CountOf("byteCount", 3)}}});
}

template <>
std::vector<MethodRow> RowsOf<IDrvChannelMgr>() {
    return With({{3,
                  "Slot3",
                  {Bytes("p1", sizeof(KxChannelRecord), InOut), Yielded("channel", "IDrvChannel")}},
                 {4, "Slot4", {Words("p1", 13, InOut)}}});
}

template <>
std::vector<MethodRow> RowsOf<IDrvChannel>() {
    return With({{3, "Slot3", {Triple("p1")}},
                 {4, "Slot4", {Triple("p1")}},
                 {5, "Slot5", {U32("p1")}},
                 {6, "Slot6", {U32Ref("p1")}},
                 {7, "Slot7", {Words("p1", sizeof(KxChannelBlock) / 4, In)}},
                 {8, "Slot8", {}},
                 {9, "Slot9", {}},
                 {10, "Slot10", {}}});
}

}  // namespace

InterfaceTable TableOf(const char* name, const IID* iid, std::vector<MethodRow> rows,
                       ThunkList thunks) {
    if (rows.empty()) {
        rows.push_back(QueryInterfaceRow());
        for (uint32_t i = 0; i < thunks.count; ++i) {
            rows.push_back({3 + i, thunks.entries[i].name, {}, false});
        }
    }
    return {name, iid, std::move(rows), thunks};
}

// Every interface of the protocol's list that clients call (the callback manager is the
// server's own).
#define KXCTL_LISTED(stem, type, wire, shape, ...) KXCTL_LISTED_##shape(I##stem)
#define KXCTL_LISTED_KX_SHAPE_COMMON(i) TableOf(#i, &IID_##i, RowsOf<i>(), ThunksFor<i>()),
#define KXCTL_LISTED_KX_SHAPE_SINK(i) KXCTL_LISTED_KX_SHAPE_COMMON(i)
#define KXCTL_LISTED_KX_SHAPE_MANAGER(i)
const std::vector<InterfaceTable>& Interfaces() {
    static const std::vector<InterfaceTable> all = {KX_INTERFACE_LIST(KXCTL_LISTED)};
    return all;
}

// The comparison ignores case, so idrvbmixer finds IDrvBMixer. An unknown name gives null, which
// the caller must check.
const InterfaceTable* FindInterface(const std::string& name) {
    for (const InterfaceTable& i : Interfaces()) {
        if (strcasecmp(i.name, name.c_str()) == 0) return &i;
    }
    return nullptr;
}

// The same search by identifier, for when an IID rather than a name is at hand; null again means
// the interface has no table.
const InterfaceTable* FindInterface(const IID& iid) {
    for (const InterfaceTable& i : Interfaces()) {
        if (IsEqualIID(*i.iid, iid)) return &i;
    }
    return nullptr;
}

const MethodRow* InterfaceTable::Find(const std::string& slotOrName) const {
    std::string digits = slotOrName;
    if (strncasecmp(digits.c_str(), "slot", 4) == 0) digits = digits.substr(4);
    bool numeric = !digits.empty() && digits.size() <= 3 &&
                   digits.find_first_not_of("0123456789") == std::string::npos;
    for (const MethodRow& m : methods) {
        if (numeric ? m.slot == uint32_t(std::stoul(digits))
                    : strcasecmp(m.name, slotOrName.c_str()) == 0) {
            return &m;
        }
    }
    return nullptr;
}

const ThunkEntry& InterfaceTable::ThunkOf(const MethodRow& method) const {
    return method.slot == 0 ? kQueryInterfaceThunk : thunks.entries[method.slot - 3];
}

bool IsGiven(const ArgRow& arg) {
    switch (arg.kind) {
        case ArgKind::U32Out:
        case ArgKind::Count:
        case ArgKind::Yield:
        case ArgKind::Sink:
            return false;
        default:
            return true;
    }
}

namespace {

// An argument's name with its shape: "record[12]", "p4:hex".
std::string Shaped(const ArgRow& arg) {
    switch (arg.kind) {
        case ArgKind::Words:
            return std::string(arg.name) + "[" + std::to_string(arg.size) + "]";
        case ArgKind::WordList:
            return std::string(arg.name) + "[n]";
        case ArgKind::Bytes:
            return std::string(arg.name) + ":hex" + std::to_string(arg.size);
        case ArgKind::ByteList:
            return std::string(arg.name) + ":hex";
        case ArgKind::U8Ref:
            return std::string(arg.name) + ":u8";
        case ArgKind::Text:
            return std::string(arg.name) + ":text";
        case ArgKind::Iid:
            return std::string(arg.name) + ":iid";
        case ArgKind::Object:
            return std::string(arg.name) + ":path";
        case ArgKind::Triple:
            return std::string(arg.name) + ":u32,u32,u8";
        default:
            return arg.name;
    }
}

}  // namespace

std::string Signature(const MethodRow& method) {
    std::string out;
    for (const ArgRow& arg : method.args) {
        if (!IsGiven(arg)) continue;
        if (!out.empty()) out += ' ';
        out += Shaped(arg);
    }
    return out;
}

const char* DirName(Dir dir) {
    switch (dir) {
        case Dir::In:
            return "in";
        case Dir::Out:
            return "out";
        default:
            return "in/out";
    }
}

std::string Listing(const MethodRow& method) {
    std::string out;
    for (const ArgRow& arg : method.args) {
        // Counts and kxctl's sink are filled in by kxctl.
        if (arg.kind == ArgKind::Count || arg.kind == ArgKind::Sink) continue;
        if (!out.empty()) out += ", ";
        out += std::string(DirName(arg.dir)) + " " + Shaped(arg);
    }
    return out;
}

}  // namespace kxctl
