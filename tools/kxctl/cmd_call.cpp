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
    report.text = node.path + " is an " + node.iface->name + "; its methods:\n";
    for (const MethodSpec& m : node.iface->methods) {
        std::string signature = Signature(m);
        methods.push_back(Json{{"slot", m.slot}, {"name", m.name}, {"args", signature}});
        char line[32];
        // The buffer leaves 25 characters for the name after a slot of up to two digits, and
        // snprintf cuts a longer one. The signature is appended outside it and may have any
        // length.
        snprintf(line, sizeof line, "  %2u  %-15s", unsigned(m.slot), m.name);
        report.text += line + signature + "\n";
    }
    report.json.update(Json{{"command", "call"},
                            {"path", node.path},
                            {"interface", node.iface->name},
                            {"methods", methods}});
    return report;
}

const MethodSpec& MethodOf(const TreeNode& node, const std::string& slot) {
    // The method table is asked first, so the special message for AddRef and Release appears only
    // when the table has no match.
    if (const MethodSpec* method = node.iface->Find(slot)) return *method;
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

}  // namespace

Report RunCall(const ParsedArgs& args, const GlobalOptions&, Session* session) {
    ObjectTree tree(*session, false);
    const TreeNode& node = tree.Find(args.positional[0]);
    if (args.positional.size() == 1) return ListMethods(node);
    const MethodSpec& method = MethodOf(node, args.positional[1]);

    EventRecorder sink;  // outlives its registration: cancelled below
    CallEnvironment environment{[&tree](const std::string& path) { return tree.Find(path).object; },
                                &sink};
    std::vector<std::string> values(args.positional.begin() + 2, args.positional.end());
    // Values are parsed here, before anything is called, so a bad argument throws without touching
    // the object. Being declared after tree and sink, the frame is destroyed before them and
    // releases the yielded object while both still exist.
    CallFrame frame(method, values, environment);

    // Before and After bracket just the call, so that the id belongs to an object this call
    // produced.
    tree.tracker().Before();
    HRESULT hr = node.iface->ThunkOf(method).call(node.object, frame.cells());
    uint32_t yieldedId = tree.tracker().After();
    // An id of 0 with an object present can mean that the call returned one the tree already
    // holds, so its node is looked up by pointer. If that fails too, the id stays 0.
    if (!yieldedId && frame.yielded()) {
        if (const TreeNode* known = tree.FindObject(frame.yielded())) yieldedId = known->objectId;
    }

    Report report;
    std::string title = std::string(node.iface->name) + " " + method.name + " on " + node.path;
    report.text = title + ": " + HrText(hr) + "\n";
    Json outputs = Json::object();
    for (const CallFrame::Output& out : frame.Outputs(yieldedId)) {
        report.text += "  " + out.name + " = " + out.text + "\n";
        outputs[out.name] = out.json;
    }
    // The sink is a local variable, so a registration left standing would point to a dead object
    // after the return. The cookie is read from the fourth argument's memory. The result of
    // unregistering is reported but does not affect the exit code.
    if (strcmp(method.name, "RegisterSink") == 0 && SUCCEEDED(hr)) {
        DWORD cookie;
        memcpy(&cookie, frame.cells()[3].pointer, sizeof cookie);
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
    // A failing HRESULT is reported instead of thrown, so the outputs collected above still reach
    // the user. Success codes other than S_OK, such as S_FALSE, do not count as failures.
    if (FAILED(hr)) {
        report.exitCode = kExitMethodFailed;
        report.failure = title + " returned " + HrText(hr);
    }
    return report;
}

}  // namespace kxctl
