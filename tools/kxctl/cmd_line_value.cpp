// kxctl get / set: a mixer line control's record, read with the line's Slot4 and written with
// its Slot5.
#include <string.h>

#include "args.h"
#include "commands.h"
#include "hresult_names.h"
#include "object_tree.h"

namespace kxctl {
namespace {

// A line's controls; a control beyond them is refused here, before the driver is asked.
const uint32_t kLastControl = 7;
const char kControlHelp[] = "the control (0 to 7, default 0)";

IDrvBMixerLine* LineAt(const ObjectTree& tree, const std::string& path) {
    const TreeNode& node = tree.Find(path);
    // The cast below is unchecked, so the interface name must be compared first. No reference is
    // added; callers keep the tree alive while they use the pointer and do not release it.
    if (strcmp(node.iface->name, "IDrvBMixerLine") != 0) {
        throw UsageError(path + " is an " + node.iface->name + ", not a mixer line");
    }
    return static_cast<IDrvBMixerLine*>(node.object);
}

uint32_t ControlOf(const ParsedArgs& args) {
    const std::string* control = args.Value("--control");
    return control ? ParseU32Range(*control, 0, kLastControl, "--control") : 0;
}

KxRecord12 ReadControl(IDrvBMixerLine* line, const std::string& path, uint32_t control) {
    KxRecord12 record{};
    HRESULT hr = line->Slot4(control, &record);
    if (FAILED(hr)) {
        throw Failure(path + " control " + std::to_string(control) +
                      ": reading failed: " + HrText(hr));
    }
    return record;
}

// The first word is shown as the control's value, and all twelve words follow as the record.
Report ValueReport(const char* command, const std::string& path, uint32_t control,
                   const KxRecord12& record) {
    Report report;
    report.json.update(Json{{"command", command},
                            {"path", path},
                            {"control", control},
                            {"value", record.values[0]},
                            {"record", Words(record.values, 12)}});
    report.text = path + " control " + std::to_string(control) + ": " + Hex32(record.values[0]) +
                  " (record " + FormatWordList(record.values, 12) + ")\n";
    return report;
}

}  // namespace

Report RunGet(const ParsedArgs& args, const GlobalOptions&, Session* session) {
    // Parsed before the tree is built, so a malformed number fails without reaching the device
    // objects.
    uint32_t control = ControlOf(args);
    ObjectTree tree(*session, false);
    const std::string& path = args.positional[0];
    return ValueReport("get", path, control, ReadControl(LineAt(tree, path), path, control));
}

Report RunSet(const ParsedArgs& args, const GlobalOptions&, Session* session) {
    uint32_t control = ControlOf(args);
    std::vector<uint32_t> words = ParseWordList(args.positional[1], "VALUE");
    // The upper limit keeps the memcpy below inside the record. Runs count in full, so "12*0" is
    // accepted and "13*0" is refused.
    if (words.empty() || words.size() > 12) throw UsageError("VALUE: give 1 to 12 words");
    ObjectTree tree(*session, false);
    const std::string& path = args.positional[0];
    IDrvBMixerLine* line = LineAt(tree, path);
    // The current record is read first because the given words replace only its beginning: with
    // "5,6", words 0 and 1 change and words 2 to 11 are written back as read.
    KxRecord12 record = ReadControl(line, path, control);
    memcpy(record.values, words.data(), words.size() * sizeof(DWORD));
    HRESULT hr = line->Slot5(control, record);
    if (FAILED(hr)) {
        throw Failure(path + " control " + std::to_string(control) +
                      ": setting failed: " + HrText(hr));
    }
    // Reads the control again, so the report shows what the line now returns and not merely what
    // was sent.
    return ValueReport("set", path, control, ReadControl(line, path, control));
}

CommandRow GetCommand() {
    return {{"get",
             "PATH [--control K]",
             "print a mixer line control's value",
             "PATH is a mixer line (device0.mixer.line2). Prints word 0 of control K (default 0)\n"
             "and the control's 12-word record.\n",
             {{"--control", "K", kControlHelp}},
             1,
             1,
             kNeedsSession},
            RunGet};
}

CommandRow SetCommand() {
    return {{"set",
             "PATH VALUE [--control K]",
             "set a mixer line control's value and read it back",
             "VALUE is one u32 for word 0 of the control (the other words are kept) or a list\n"
             "\"w0,w1,...\" of up to 12 words. The control is read back and printed.\n",
             {{"--control", "K", kControlHelp}},
             2,
             2,
             kNeedsSession},
            RunSet};
}

}  // namespace kxctl
