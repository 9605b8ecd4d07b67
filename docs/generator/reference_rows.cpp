// The one file that reads kxctl's call table: the rest of the generator sees only its own rows.
#include "reference_rows.h"

#include <stdio.h>

#include "method_table.h"

namespace kxdoc {
namespace {

using kxctl::ArgKind;

struct Declared {
    const char* name;
    const char* parameters;
};

// The header's method lists, each method's parameters as its declaration states them.
#define KX_DOC_METHOD(iface, name, ...) {#name, #__VA_ARGS__},
// clang-format off
#define KX_DOC_DECLARED(iface, iid) {#iface, iid, {KX_##iface##_METHODS(KX_DOC_METHOD, iface)}}
#define KX_DOC_INTERFACE(iface) KX_DOC_DECLARED(iface, &IID_##iface)
// clang-format on

struct DeclaredInterface {
    const char* name;
    const IID* iid;  // null for the client's own interface
    std::vector<Declared> methods;
};

// Every interface of the protocol's list, then the client's sink.
#define KX_DOC_LISTED(stem, ...) KX_DOC_INTERFACE(I##stem),
const std::vector<DeclaredInterface>& Declarations() {
    static const std::vector<DeclaredInterface> all = {
        KX_INTERFACE_LIST(KX_DOC_LISTED) KX_DOC_DECLARED(IDrvEventSink, nullptr),
    };
    return all;
}

std::string IidText(const IID& iid) {
    char text[40];
    snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             unsigned(iid.Data1), unsigned(iid.Data2), unsigned(iid.Data3), iid.Data4[0],
             iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6],
             iid.Data4[7]);
    return text;
}

std::vector<std::string> Parameters(const char* list) {
    std::vector<std::string> out;
    std::string one;
    for (const char* c = list;; ++c) {
        if (*c == ',' || *c == 0) {
            size_t start = one.find_first_not_of(' ');
            if (start != std::string::npos) out.push_back(one.substr(start));
            one.clear();
            if (*c == 0) break;
        } else {
            one += *c;
        }
    }
    return out;
}

bool IsPointer(const std::string& parameter) {
    return parameter.find('*') != std::string::npos || parameter.find('[') != std::string::npos;
}

std::string Plural(uint32_t n, const char* unit) {
    return std::to_string(n) + " " + unit;
}

ArgRow RowOf(const kxctl::ArgRow& arg, const kxctl::MethodRow& method,
             const std::string& parameter) {
    const Direction given = arg.dir == kxctl::Dir::InOut ? Direction::InOut
                            : arg.dir == kxctl::Dir::Out ? Direction::Out
                                                         : Direction::In;
    ArgRow row{arg.name, given, "", IsPointer(parameter), false, "", "", false, false};
    switch (arg.kind) {
        case ArgKind::U32:
            row.what = "u32";
            break;
        case ArgKind::U32Ref:
            row.what = "pointer to a u32";
            break;
        case ArgKind::U32Out:
            row.direction = Direction::Out;
            row.what = "pointer to a u32";
            break;
        case ArgKind::U8Ref:
            row.what = "pointer to a u8";
            break;
        case ArgKind::Words:
            row.what = Plural(arg.size, "u32") + " (" + Plural(arg.size * 4, "bytes") + ")" +
                       (row.nullRefused ? ", by pointer" : ", by value");
            break;
        case ArgKind::WordList:
            row.what = "array of u32, by pointer; its length is the count argument";
            row.counted = true;
            break;
        case ArgKind::Bytes:
            row.what = Plural(arg.size, "bytes") + ", by pointer";
            break;
        case ArgKind::ByteList:
            row.what = "bytes, by pointer; their number is the count argument";
            row.counted = true;
            break;
        case ArgKind::Count:
            row.what = "u32: the number of elements of `" +
                       std::string(method.args[size_t(arg.target)].name) + "`";
            break;
        case ArgKind::Text:
            row.what = "zero-terminated string";
            row.text = true;
            break;
        case ArgKind::Iid:
            row.what = "IID (16 bytes), by reference";
            break;
        case ArgKind::Object:
            row.what =
                "interface pointer naming a server object; any other pointer, null "
                "included, names none";
            row.nullRefused = false;
            break;
        case ArgKind::Yield:
            row.direction = Direction::Out;
            row.what = "pointer to an interface pointer, set to the object handed out or null";
            row.yields = arg.yields ? arg.yields : "the interface `riid` names";
            row.iidIs = !arg.yields;
            break;
        case ArgKind::Sink:
            row.what = "the client's IDrvEventSink; the server takes no reference to it";
            break;
        case ArgKind::Triple:
            row.what = "KxChannelTriple (u32, u32, u8; 12 bytes), by pointer";
            break;
    }
    return row;
}

}  // namespace

std::vector<InterfaceRow> ReferenceRows() {
    std::vector<InterfaceRow> rows;
    for (const DeclaredInterface& declared : Declarations()) {
        InterfaceRow row{declared.name, declared.iid ? IidText(*declared.iid) : "", {}};
        const kxctl::InterfaceTable* table =
            declared.iid ? kxctl::FindInterface(*declared.iid) : nullptr;
        for (size_t i = 0; i < declared.methods.size(); ++i) {
            const unsigned slot = unsigned(i + 3);
            MethodRow method{
                slot, declared.methods[i].name, declared.methods[i].parameters, false, {}};
            const kxctl::MethodRow* calls = table ? table->Find(std::to_string(slot)) : nullptr;
            if (calls && calls->described) {
                std::vector<std::string> parameters = Parameters(method.declaration.c_str());
                method.hasArgRows = true;
                for (size_t a = 0; a < calls->args.size(); ++a) {
                    method.args.push_back(
                        RowOf(calls->args[a], *calls, a < parameters.size() ? parameters[a] : ""));
                }
            }
            row.methods.push_back(std::move(method));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace kxdoc
