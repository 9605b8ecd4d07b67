// The IDL of the client interfaces, from the same rows as the reference: each parameter's type
// from the header's declaration, its direction and size from the call table.
#include <ctype.h>

#include <sstream>

#include "reference_rows.h"

namespace kxdoc {
namespace {

// The library's own identifiers: of the library, and of the sink interface, which the client
// implements and the server never asks for. The other interfaces and the class keep the
// header's.
const char kLibraryId[] = "5E0C7F3A-2B64-4C1D-9A57-6F3E21D84B90";
const char kSinkId[] = "D1A8E0B2-3C47-4F5A-8B61-2E9C7F4A1D35";
const char kSinkName[] = "IDrvEventSink";

const char kRecords[] =
    "typedef struct KxRecord12 { DWORD values[12]; } KxRecord12;\n"
    "typedef struct KxRecord13 { DWORD values[13]; } KxRecord13;\n"
    "typedef struct KxRecord29 { DWORD values[29]; } KxRecord29;\n"
    "typedef struct KxRecord189 { DWORD values[189]; } KxRecord189;\n"
    "typedef struct KxChannelRecord { BYTE data[32]; BYTE flag; } KxChannelRecord;\n"
    "typedef struct KxChannelTriple { DWORD value1; DWORD value2; BYTE flag; } "
    "KxChannelTriple;\n"
    "typedef struct KxChannelBlock { DWORD values[1024]; } KxChannelBlock;\n";

// "const DWORD p2[6]" -> "DWORD* p2": arrays travel as pointers; IDL keeps no const.
std::string IdlParameter(std::string declared) {
    if (declared.rfind("const ", 0) == 0) declared.erase(0, 6);
    size_t bracket = declared.find('[');
    bool array = bracket != std::string::npos;
    std::string head = array ? declared.substr(0, bracket) : declared;
    size_t end = head.find_last_not_of(' ') + 1;
    size_t start = end;
    while (start > 0 &&
           (isalnum(static_cast<unsigned char>(head[start - 1])) || head[start - 1] == '_'))
        --start;
    std::string type = head.substr(0, start);
    while (!type.empty() && type.back() == ' ') type.pop_back();
    return type + (array ? "*" : "") + " " + head.substr(start, end - start);
}

std::vector<std::string> Split(const std::string& declaration) {
    std::vector<std::string> out;
    std::string one;
    std::istringstream list(declaration);
    while (std::getline(list, one, ',')) {
        size_t start = one.find_first_not_of(' ');
        if (start != std::string::npos) out.push_back(one.substr(start));
    }
    return out;
}

std::string Attributes(const ArgRow& arg) {
    std::string out = arg.direction == Direction::In    ? "in"
                      : arg.direction == Direction::Out ? "out"
                                                        : "in, out";
    if (!arg.sizeIs.empty()) out += ", size_is(" + arg.sizeIs + ")";
    if (arg.iidIs) out += ", iid_is(riid)";
    if (arg.text) out += ", string";
    return "[" + out + "]";
}

std::string Uuid(const std::string& braced) {
    return braced.substr(1, braced.size() - 2);
}

void WriteInterface(std::ostream& out, const InterfaceRow& row) {
    out << "\n[object, uuid(" << Uuid(row.iid) << "), pointer_default(unique)]\n"
        << "interface " << row.name << " : IUnknown\n{\n";
    for (const MethodRow& m : row.methods) {
        out << "    HRESULT " << m.name << "(";
        const std::vector<std::string> declared = Split(m.declaration);
        for (size_t i = 0; i < m.args.size(); ++i) {
            out << (i ? ", " : "") << Attributes(m.args[i]) << " " << IdlParameter(declared[i]);
        }
        out << (m.args.empty() ? "void" : "") << ");\n";
    }
    out << "}\n";
}

}  // namespace

std::string InterfaceIdl(const std::vector<InterfaceRow>& rows, const std::string& version) {
    std::vector<InterfaceRow> described;
    for (InterfaceRow row : rows) {
        if (row.name == kSinkName) {
            // The client's own interface: every argument in, an identifier of the library's.
            row.iid = std::string("{") + kSinkId + "}";
            for (MethodRow& m : row.methods) {
                for (const std::string& p : Split(m.declaration)) {
                    m.args.push_back(ArgRow{p.substr(p.rfind(' ') + 1), Direction::In, "", false,
                                            false, "", "", false, false});
                }
            }
            described.push_back(row);
        } else if (!row.methods.empty() && row.methods[0].hasArgRows) {
            described.push_back(row);
        }
    }
    std::ostringstream out;
    out << "// The client interfaces of the Kestrix server, for clients that import a type "
           "library.\n// Written by docs/generator (kxdoc) from the client header and kxctl's "
           "call table; widl\n// compiles it into kestrix.tlb.\nimport \"unknwn.idl\";\n\n";
    for (const InterfaceRow& row : described) out << "interface " << row.name << ";\n";
    out << "\n" << kRecords;
    for (const InterfaceRow& row : described) WriteInterface(out, row);
    out << "\n[uuid(" << kLibraryId << "), version(" << version
        << "), helpstring(\"Kestrix adapter client interfaces\")]\nlibrary KestrixLib\n{\n"
        << "    importlib(\"stdole2.tlb\");\n\n"
        << "    [uuid(1446EF61-7128-11D3-82D2-0050DA0D96CA)]\n"
        << "    coclass Kestrix\n    {\n        [default] interface IDrvAdapterMgr;\n    }\n\n";
    for (const InterfaceRow& row : described) out << "    interface " << row.name << ";\n";
    out << "}\n";
    return out.str();
}

}  // namespace kxdoc
