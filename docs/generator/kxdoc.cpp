// kxdoc NOTES OUT_DIR IDL VERSION: writes the interface reference (one page per interface and
// an index) from the code's own rows and the hand-written notes, and the interfaces' IDL for a
// type library of that version.
#include <ctype.h>
#include <stdio.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "reference_rows.h"

namespace kxdoc {
namespace {

// What the notes say of one interface: its prose, and per slot a note and further results.
struct Notes {
    std::string prose;
    std::map<unsigned, std::string> slotNotes;
    std::map<unsigned, std::string> slotResults;
};

// "# NAME" opens an interface; "@N text" notes slot N; "=N CODE: text" adds a result of slot N;
// other lines are the interface's prose. "%" lines are comments of the notes file.
std::map<std::string, Notes> ReadNotes(std::istream& in) {
    std::map<std::string, Notes> all;
    Notes* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '%') continue;
        if (line.rfind("# ", 0) == 0) {
            current = &all[line.substr(2)];
            continue;
        }
        if (!current) continue;
        if (!line.empty() && (line[0] == '@' || line[0] == '=')) {
            size_t space = line.find(' ');
            unsigned slot = unsigned(std::stoul(line.substr(1, space - 1)));
            auto& into = line[0] == '@' ? current->slotNotes : current->slotResults;
            into[slot] += line.substr(space + 1) + "\n";
        } else {
            current->prose += line + "\n";
        }
    }
    return all;
}

const char* DirectionText(Direction d) {
    switch (d) {
        case Direction::In:
            return "in";
        case Direction::Out:
            return "out";
        case Direction::InOut:
            return "in/out";
    }
    return "";
}

bool IsSinkMethod(const MethodRow& m) {
    return m.name == "RegisterSink" || m.name == "UnregisterSink";
}

std::string Yields(const MethodRow& m) {
    std::string out;
    for (const ArgRow& a : m.args) {
        if (!a.yields.empty()) out += (out.empty() ? "" : ", ") + a.yields;
    }
    return out.empty() ? "–" : out;
}

// The results the server itself gives a call that goes to the driver, before and after it.
void WireResults(std::ostream& out, const MethodRow& m) {
    out << "- The driver's HRESULT from its reply (S_OK or the driver's failure); in/out "
           "arguments are overwritten from the reply even when it reports a failure.\n";
    std::string refused, counted;
    for (const ArgRow& a : m.args) {
        if (a.nullRefused) refused += (refused.empty() ? "`" : ", `") + a.name + "`";
        if (a.counted) counted += (counted.empty() ? "`" : ", `") + a.name + "`";
    }
    if (!refused.empty()) out << "- E_POINTER: " << refused << " is null; nothing is sent.\n";
    if (!counted.empty()) {
        out << "- E_INVALIDARG: the count of " << counted
            << " makes a record longer than a u32 can count; E_OUTOFMEMORY: its record "
               "could not be allocated. Nothing is sent.\n";
    }
    out << "- E_FAIL: the object has no open device handle; nothing is sent.\n"
        << "- HRESULT_FROM_WIN32(error), or E_FAIL without an error code: the device call "
           "failed; nothing is copied back.\n";
    if (Yields(m) != "–") {
        out << "- E_INVALIDARG: the driver answered object id 0; E_NOINTERFACE: the id is "
               "already an object of another interface; E_OUTOFMEMORY: no object could be "
               "made. The out pointer is null after any failure.\n";
    }
}

void WriteMethod(std::ostream& out, const MethodRow& m, const Notes& notes, bool wire) {
    out << "\n## Slot " << m.slot << ": `" << m.name << "`\n\n```c\nHRESULT " << m.name << "("
        << m.declaration << ");\n```\n";
    auto note = notes.slotNotes.find(m.slot);
    out << "\n"
        << (note != notes.slotNotes.end() ? note->second
                                          : std::string("What it does is the driver's.\n"));
    if (!m.args.empty()) {
        out << "\n| argument | direction | what |\n|---|---|---|\n";
        for (const ArgRow& a : m.args) {
            out << "| `" << a.name << "` | " << DirectionText(a.direction) << " | " << a.what
                << (a.yields.empty() ? "" : "; yields " + a.yields) << " |\n";
        }
    }
    auto results = notes.slotResults.find(m.slot);
    if (!wire && results == notes.slotResults.end()) return;
    out << "\nReturns:\n\n";
    if (wire) WireResults(out, m);
    if (results != notes.slotResults.end()) {
        std::istringstream lines(results->second);
        for (std::string line; std::getline(lines, line);) out << "- " << line << "\n";
    }
}

const char kGenerated[] =
    "<!-- Written by docs/generator (kxdoc) from the client header, kxctl's call table and "
    "docs/generator/notes.txt: edit those and run `cmake --build build --target docs`. -->\n";

void WritePage(std::ostream& out, const InterfaceRow& row, const Notes& notes) {
    out << "# " << row.name << "\n\n"
        << kGenerated << "\nIID `" << row.iid
        << "`. Slots 0 to 2 are IUnknown's: QueryInterface, AddRef, Release.\n";
    if (!notes.prose.empty()) out << "\n" << notes.prose;
    out << "\n| slot | method | yields |\n|---|---|---|\n";
    for (const MethodRow& m : row.methods) {
        std::string anchor = m.name;
        for (char& c : anchor) c = char(tolower(static_cast<unsigned char>(c)));
        out << "| " << m.slot << " | [`" << m.name << "`](#slot-" << m.slot << "-" << anchor
            << ") | " << Yields(m) << " |\n";
    }
    for (const MethodRow& m : row.methods) {
        WriteMethod(out, m, notes, m.hasArgRows && !IsSinkMethod(m));
    }
}

int Write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file) {
        fprintf(stderr, "kxdoc: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

int Run(const char* notesPath, const std::string& dir, const char* idlPath,
        const std::string& version) {
    std::ifstream notesFile(notesPath);
    if (!notesFile) {
        fprintf(stderr, "kxdoc: cannot read %s\n", notesPath);
        return 1;
    }
    std::map<std::string, Notes> notes = ReadNotes(notesFile);
    std::ostringstream index;
    index << "# Interface reference\n\n"
          << kGenerated << "\n"
          << notes["index"].prose << "\n| interface | IID | methods |\n|---|---|---|\n";
    int failed = 0;
    for (const InterfaceRow& row : ReferenceRows()) {
        std::ostringstream page;
        WritePage(page, row, notes[row.name]);
        failed |= Write(dir + "/" + row.name + ".md", page.str());
        index << "| [" << row.name << "](" << row.name << ".md) | "
              << (row.iid.empty() ? "–" : "`" + row.iid + "`") << " | " << row.methods.size()
              << " |\n";
    }
    failed |= Write(dir + "/README.md", index.str());
    return failed | Write(idlPath, InterfaceIdl(ReferenceRows(), version));
}

}  // namespace
}  // namespace kxdoc

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: kxdoc NOTES OUT_DIR IDL VERSION\n");
        return 2;
    }
    return kxdoc::Run(argv[1], argv[2], argv[3], argv[4]);
}
