// kxctl call PATH SLOT ARGS...: any method of the object's interface, from its method row.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "args.h"
#include "call_args.h"
#include "commands.h"
#include "event_recorder.h"
#include "hresult_names.h"
#include "object_tree.h"

namespace kxctl {
namespace {

Report ListMethods(const TreeNode& node) {
    Report report;
    Json methods = Json::array();
    report.text = node.path + " is an " + node.iface->name +
                  "; its methods (in: given, out: printed, in/out: given and printed, \"-\" for an "
                  "out record):\n";
    for (const MethodRow& m : node.iface->methods) {
        Json arguments = Json::array();
        for (const ArgRow& arg : m.args) {
            if (arg.kind == ArgKind::Count || arg.kind == ArgKind::Sink) continue;
            arguments.push_back(Json{{"name", arg.name}, {"direction", DirName(arg.dir)}});
        }
        methods.push_back(Json{
            {"slot", m.slot}, {"name", m.name}, {"args", Signature(m)}, {"arguments", arguments}});
        char line[40];
        snprintf(line, sizeof line, "  %2u  %-15s  ", unsigned(m.slot), m.name);
        std::string text = line + (m.described ? Listing(m) : "(arguments not described)");
        report.text += text.substr(0, text.find_last_not_of(' ') + 1) + "\n";
    }
    report.json.update(Json{{"command", "call"},
                            {"path", node.path},
                            {"interface", node.iface->name},
                            {"methods", methods}});
    return report;
}

const MethodRow& MethodOf(const TreeNode& node, const std::string& slot) {
    if (const MethodRow* method = node.iface->Find(slot)) {
        if (!method->described && node.iface->ThunkOf(*method).arity != 0) {
            throw UsageError(
                std::string(node.iface->name) + " " + method->name +
                " takes arguments kxctl has no rows for (tools/kxctl/method_table.cpp)");
        }
        return *method;
    }
    if (slot == "1" || slot == "2" || strcasecmp(slot.c_str(), "AddRef") == 0 ||
        strcasecmp(slot.c_str(), "Release") == 0 || strcasecmp(slot.c_str(), "Slot1") == 0 ||
        strcasecmp(slot.c_str(), "Slot2") == 0) {
        throw UsageError(
            "AddRef and Release (slots 1 and 2) are not callable: kxctl keeps the "
            "references");
    }
    throw UsageError(std::string(node.iface->name) + " has no method '" + slot + "' (kxctl call " +
                     node.path + " lists them)");
}

// The call's result and outputs; a sink it registered is kxctl's and is unregistered here.
Report CallReport(const TreeNode& node, const MethodRow& method, HRESULT hr, const CallFrame& frame,
                  uint32_t yieldedId) {
    Report report;
    std::string title = std::string(node.iface->name) + " " + method.name + " on " + node.path;
    report.text = title + ": " + HrText(hr) + "\n";
    if (FAILED(hr)) {
        // The result is the line on stderr; the outputs of a failed call are zeros.
        report.text.clear();
        report.exitCode = kExitMethodFailed;
        report.failure = title + " returned " + HrText(hr);
    }
    Json outputs = Json::object();
    for (const CallFrame::Output& out : frame.Outputs(yieldedId)) {
        if (SUCCEEDED(hr)) report.text += "  " + out.name + " = " + out.text + "\n";
        outputs[out.name] = out.json;
    }
    if (strcmp(method.name, "RegisterSink") == 0 && SUCCEEDED(hr)) {
        DWORD cookie;
        memcpy(&cookie, frame.cell(3).pointer, sizeof cookie);
        HRESULT cancelled = UnregisterSinkOn(node, cookie);
        report.text += "  (kxctl's sink unregistered again: " + HrName(cancelled) + ")\n";
        report.json["unregistered"] = HrName(cancelled);
    }
    report.json.update(Json{{"command", "call"},
                            {"path", node.path},
                            {"interface", node.iface->name},
                            {"slot", method.slot},
                            {"method", method.name},
                            {"hr", HrName(hr)},
                            {"hrValue", Hex32(uint32_t(hr))},
                            {"outputs", outputs}});
    return report;
}

}  // namespace

Report RunCall(const ParsedArgs& args, const GlobalOptions&, Session* session) {
    ObjectTree tree(*session, false);
    const TreeNode& node = tree.Find(args.positional[0]);
    if (args.positional.size() == 1) return ListMethods(node);
    const MethodRow& method = MethodOf(node, args.positional[1]);

    EventRecorder sink;  // outlives its registration: cancelled below
    CallEnvironment environment{[&tree](const std::string& path) { return tree.Find(path).object; },
                                &sink};
    std::vector<std::string> values(args.positional.begin() + 2, args.positional.end());
    CallFrame frame(method, values, environment);

    tree.tracker().Before();
    HRESULT hr = node.iface->ThunkOf(method).call(node.object, frame.cells());
    uint32_t yieldedId = tree.tracker().After();
    if (!yieldedId && frame.yielded()) {
        if (const TreeNode* known = tree.FindObject(frame.yielded())) yieldedId = known->objectId;
    }

    return CallReport(node, method, hr, frame, yieldedId);
}

CommandRow CallCommand() {
    return {
        {"call",
         "PATH [SLOT [ARGS...]]",
         "call any method of an object's interface, or list its methods",
         "PATH is an object of the tree; its interface is the one the tree shows. Without\n"
         "SLOT, lists the interface's methods with their arguments, each marked in (given\n"
         "here), out (written by the method and printed) or in/out (given, then printed).\n"
         "SLOT is the slot number, SlotN, or a method name (QueryInterface, RegisterSink, ...).\n"
         "ARGS are the in and in/out arguments, in order. Argument syntax:\n"
         "  u32           decimal or 0x hex\n"
         "  p[N], p[n]    a list \"1,2,0x10\"; \"N*V\" repeats V; shorter lists are zero-padded;\n"
         "                a counted array's count is its length; \"-\" is empty\n"
         "  :hex          bytes as hex \"01ff..\" or text:\"...\"; \"-\" is empty\n"
         "  :u8, :text    a byte; a string\n"
         "  :iid          an interface name (IDrvBMixer) or "
         "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\n"
         "  :path         an object of the tree, or null\n"
         "Out arguments take no value. An in/out record that only receives (an out record)\n"
         "still takes one: give \"-\" to send it all zeros. For example\n"
         "  kxctl call device0.remote Slot3                  prints its out value\n"
         "  kxctl call device0.mixer.line0 Slot4 0 -         reads control 0 into the record\n"
         "A yielded interface is printed with its driver id and released again. A sink\n"
         "registered with RegisterSink is kxctl's own and is unregistered before kxctl exits.\n"
         "Exit status 3 when the method fails; its result is then the line on stderr.\n",
         {},
         1,
         SIZE_MAX,
         kNeedsSession},
        RunCall};
}

}  // namespace kxctl
