/*
 * Turns an object's current state into its node's one-line summary and JSON details. Summarize
 * finds the function for the node's interface name in kSummarizers; that function casts the
 * object, reads it and fills both fields. A failed read puts the error in the summary and adds no
 * details, so one failing object does not stop the others. Some functions count other nodes or ask
 * another node's object, so the tree must be fully walked first.
 */
#include "summaries.h"

#include <string.h>

#include "args.h"
#include "hresult_names.h"

namespace kxctl {
namespace {

std::string Failed(const char* method, HRESULT hr) {
    return std::string(method) + " failed: " + HrText(hr);
}

// Cuts the path at its last dot: "device0.mixer.line2" gives "device0.mixer". A path without a dot
// gives "adapter", for "device0" as for "adapter" itself.
std::string Parent(const std::string& path) {
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? "adapter" : path.substr(0, dot);
}

size_t ChildCount(const std::string& path, const ObjectTree& tree, const char* kind) {
    size_t count = 0;
    for (const TreeNode& n : tree.nodes()) {
        // The adapter is its own Parent, so the second test keeps a node from counting as its own
        // child.
        if (Parent(n.path) == path && n.path != path && strcmp(n.iface->name, kind) == 0) ++count;
    }
    return count;
}

// The feature set's describe command: the device serial and the 8 feature lengths.
HRESULT DescribeFeatures(IDrvFeatureSet* features, DWORD* serial, DWORD lengths[8]) {
    DWORD r4[4] = {2, 0, 0, 0};
    BYTE block[512] = {};
    HRESULT hr = features->Slot3(r4, serial, block);
    // The lengths are the first 32 bytes of the block. They are copied even after a failure, so
    // callers must check the result before using them.
    memcpy(lengths, block, 8 * sizeof(DWORD));
    return hr;
}

void Adapter(TreeNode& node, const ObjectTree& tree) {
    size_t devices = 0;
    // Counts over the whole tree, since devices are found only under the adapter.
    for (const TreeNode& n : tree.nodes()) devices += strcmp(n.iface->name, "IDrvDevice") == 0;
    node.summary = std::to_string(devices) + " device" + (devices == 1 ? "" : "s");
    node.details["devices"] = uint32_t(devices);
}

// The serial is read through the device's feature set node. If the walk got no such part,
// E_NOINTERFACE is reported as the reason; the lengths read along with it are not used.
void Device(TreeNode& node, const ObjectTree& tree) {
    const TreeNode* features = tree.Lookup(node.path + ".featureset");
    DWORD serial = 0, lengths[8];
    HRESULT hr = features ? DescribeFeatures(static_cast<IDrvFeatureSet*>(features->object),
                                             &serial, lengths)
                          : E_NOINTERFACE;
    if (FAILED(hr)) {
        node.summary = Failed("serial", hr);
        return;
    }
    node.summary = "serial " + Hex32(serial);
    node.details["serial"] = serial;
}

void FeatureSet(TreeNode& node, const ObjectTree&) {
    DWORD serial = 0, lengths[8];
    HRESULT hr = DescribeFeatures(static_cast<IDrvFeatureSet*>(node.object), &serial, lengths);
    if (FAILED(hr)) {
        node.summary = Failed("Slot3", hr);
        return;
    }
    node.summary = "8 features, lengths " + FormatWordList(lengths, 8);
    node.details["lengths"] = Words(lengths, 8);
}

void Mixer(TreeNode& node, const ObjectTree&) {
    KxRecord13 info{};  // op 0 reads
    HRESULT hr = static_cast<IDrvBMixer*>(node.object)->Slot3(&info);
    if (FAILED(hr)) {
        node.summary = Failed("Slot3", hr);
        return;
    }
    node.summary =
        std::to_string(info.values[1]) + " lines, master volume " + Hex32(info.values[4]);
    // The master entry takes nine words, values[4] to values[12], of which the summary shows only
    // the first.
    node.details.update(Json{{"lines", info.values[1]}, {"master", Words(&info.values[4], 9)}});
}

void Line(TreeNode& node, const ObjectTree&) {
    IDrvBMixerLine* line = static_cast<IDrvBMixerLine*>(node.object);
    KxRecord29 info{};  // op 0 reads
    KxRecord12 control{};
    HRESULT hr = line->Slot3(&info);
    // Tried only after Slot3 succeeded, so hr may come from either call and the message names
    // both.
    if (SUCCEEDED(hr)) hr = line->Slot4(0, &control);
    if (FAILED(hr)) {
        node.summary = Failed("Slot3/Slot4", hr);
        return;
    }
    const DWORD* w = info.values;
    // The source counts from one, with 0 for none: a value of 3 gives "line2", which matches the
    // line's name in its path.
    std::string source = w[5] ? "line" + std::to_string(w[5] - 1) : "none";
    // The label takes 84 bytes, words 8 to 28. The extra zero byte ends it even when it fills them
    // all.
    char label[21 * 4 + 1] = {};
    memcpy(label, &w[8], 21 * 4);
    node.summary = std::string(w[2] == 0 ? "master" : "input") + ", control0 " +
                   Hex32(control.values[0]) + ", source " + source + ", gain " + Hex32(w[6]) +
                   ", changes " + std::to_string(w[7]);
    // An empty label is left out of the summary but stays in the details as an empty string.
    if (label[0]) node.summary += ", label \"" + std::string(label) + "\"";
    node.details.update(Json{{"type", w[2] == 0 ? "master" : "input"},
                             {"control0", Words(control.values, 12)},
                             {"source", source},
                             {"gain", w[6]},
                             {"changes", w[7]},
                             {"label", std::string(label)}});
}

void Profile(TreeNode& node, const ObjectTree&) {
    DWORD header[25] = {};  // op 0 reads
    HRESULT hr = static_cast<IDrvProfile*>(node.object)->Slot3(header);
    if (FAILED(hr)) {
        node.summary = Failed("Slot3", hr);
        return;
    }
    // Word 0 carries the op, so the 24 words after it are shown.
    node.summary = "header " + FormatWordList(header + 1, 24);
    node.details["header"] = Words(header + 1, 24);
}

void Remote(TreeNode& node, const ObjectTree&) {
    DWORD state = 0;
    HRESULT hr = static_cast<IDrvRemote*>(node.object)->Slot3(&state);
    if (FAILED(hr)) {
        node.summary = Failed("Slot3", hr);
        return;
    }
    node.summary = "state " + Hex32(state);
    node.details["state"] = state;
}

void Corvel(TreeNode& node, const ObjectTree&) {
    // Gives the call a valid address for an argument that carries no data here.
    BYTE none = 0;
    BYTE head[16] = {};
    HRESULT hr = static_cast<IDrvCorvel*>(node.object)->Slot3(0, 0, &none, sizeof head, head);
    if (FAILED(hr)) {
        node.summary = Failed("Slot3", hr);
        return;
    }
    node.summary = "block " + FormatHex(head, sizeof head) + "...";
    node.details["head"] = FormatHex(head, sizeof head);
}

void UnitMgr(TreeNode& node, const ObjectTree& tree) {
    size_t units = ChildCount(node.path, tree, "IDrvUnit");
    node.summary = std::to_string(units) + " units";
    node.details["units"] = uint32_t(units);
}

// A unit's status is asked of its manager by index, not of the unit: device0.unitmgr.unit1 calls
// Slot14 on device0.unitmgr with 1. The node's index must therefore be the one the manager yielded
// it under.
void Unit(TreeNode& node, const ObjectTree& tree) {
    const TreeNode* manager = tree.Lookup(Parent(node.path));
    DWORD status[32] = {};
    HRESULT hr = manager ? static_cast<IDrvUnitMgr*>(manager->object)->Slot14(node.index, 1, status)
                         : E_NOINTERFACE;
    if (FAILED(hr)) {
        node.summary = Failed("status", hr);
        return;
    }
    static const char* const kFlags[] = {"attached", "started", "locked"};
    std::string state;
    for (int bit = 0; bit < 3; ++bit) {
        // Bits 0 to 2 of the first word pick the names, and a comma goes in only once something
        // stands before it.
        if (status[0] & (1u << bit)) state += std::string(state.empty() ? "" : ", ") + kFlags[bit];
    }
    // Any bit from 8 to 15 counts as running, and the upper half is the unit's number: 0x00010103
    // gives "unit 1, attached, started, running", and 0x00020000 gives "unit 2, idle".
    if (status[0] & 0xFF00) state += std::string(state.empty() ? "" : ", ") + "running";
    node.summary =
        "unit " + std::to_string(status[0] >> 16) + ", " + (state.empty() ? "idle" : state);
    node.details["status"] = status[0];
}

void ChannelMgr(TreeNode& node, const ObjectTree&) {
    DWORD config[13] = {};  // op 0 reads
    HRESULT hr = static_cast<IDrvChannelMgr*>(node.object)->Slot4(config);
    if (FAILED(hr)) {
        node.summary = Failed("Slot4", hr);
        return;
    }
    // The channel count is the driver's own figure, not the number of channel nodes, which the
    // walk limits.
    node.summary = std::to_string(config[1]) + " channels, " + std::to_string(config[2]) + " Hz, " +
                   std::to_string(config[3]) + " frames";
    node.details.update(Json{{"channels", config[1]}, {"rate", config[2]}, {"frames", config[3]}});
}

void Channel(TreeNode& node, const ObjectTree&) {
    IDrvChannel* channel = static_cast<IDrvChannel*>(node.object);
    KxChannelTriple format{};
    DWORD position = 0;
    HRESULT hr = channel->Slot3(&format);
    if (SUCCEEDED(hr)) hr = channel->Slot6(&position);
    if (FAILED(hr)) {
        node.summary = Failed("Slot3/Slot6", hr);
        return;
    }
    // The name was stored during the walk, when the driver returned it with the channel; only the
    // format and the position are read here.
    node.summary = "\"" + node.name + "\", " + std::to_string(format.value1) + " Hz, " +
                   std::to_string(format.value2) + " bits, " + std::to_string(format.flag) +
                   " channels, position " + std::to_string(position);
    node.details.update(Json{{"name", node.name},
                             {"rate", format.value1},
                             {"bits", format.value2},
                             {"channels", uint32_t(format.flag)},
                             {"position", position}});
}

struct Summarizer {
    const char* iface;
    void (*summarize)(TreeNode&, const ObjectTree&);
};

// Pairs an interface name with the function that casts to that interface. A wrong pairing would
// compile and then call slots of another interface.
const Summarizer kSummarizers[] = {
    {"IDrvAdapterMgr", Adapter}, {"IDrvDevice", Device},         {"IDrvFeatureSet", FeatureSet},
    {"IDrvBMixer", Mixer},       {"IDrvBMixerLine", Line},       {"IDrvProfile", Profile},
    {"IDrvRemote", Remote},      {"IDrvCorvel", Corvel},         {"IDrvUnitMgr", UnitMgr},
    {"IDrvUnit", Unit},          {"IDrvChannelMgr", ChannelMgr}, {"IDrvChannel", Channel},
};

}  // namespace

// A node whose interface has no row keeps its empty summary and details.
void Summarize(TreeNode& node, const ObjectTree& tree) {
    for (const Summarizer& s : kSummarizers) {
        if (strcmp(s.iface, node.iface->name) == 0) s.summarize(node, tree);
    }
}

}  // namespace kxctl
