/*
 * Builds a flat list of the driver's objects by walking down from the adapter, depth first. Walk
 * stores the adapter as node 0 and hands each device to WalkDevice, which asks for its parts by
 * interface id and passes mixers, unit managers and channel managers to a walker of their own.
 * Each object goes through Add, which takes over the reference the driver's call returned. Nodes
 * refer to their parents by position in the list, so a parent must be added before its children.
 */
#include "adapter_tree.h"

#include <string.h>

#include "common/device_parts.h"

namespace kxpanel {
namespace {

// Children are asked for by index until the driver refuses one; this bounds a driver that never
// does.
const DWORD kMaxChildren = 64;

struct DevicePart {
    const wchar_t* name;
    const IID* iid;
    NodeKind kind;
};

// Kind is pasted into both names, so an interface and its enumerator must share a suffix: Remote
// gives &IID_IDrvRemote and NodeKind::kRemote. The empty wide literal before #name makes the
// joined string wide.
#define KX_PART_ROW(name, Kind) {L"" #name, &IID_IDrv##Kind, NodeKind::k##Kind},
const DevicePart kDeviceParts[] = {KX_DEVICE_PARTS(KX_PART_ROW)};
#undef KX_PART_ROW

const wchar_t* InterfaceName(NodeKind kind) {
    switch (kind) {
        case NodeKind::kAdapter:
            return L"IDrvAdapterMgr";
        case NodeKind::kDevice:
            return L"IDrvDevice";
        case NodeKind::kFeatureSet:
            return L"IDrvFeatureSet";
        case NodeKind::kBMixer:
            return L"IDrvBMixer";
        case NodeKind::kMixerLine:
            return L"IDrvBMixerLine";
        case NodeKind::kProfile:
            return L"IDrvProfile";
        case NodeKind::kRemote:
            return L"IDrvRemote";
        case NodeKind::kCorvel:
            return L"IDrvCorvel";
        case NodeKind::kUnitMgr:
            return L"IDrvUnitMgr";
        case NodeKind::kUnit:
            return L"IDrvUnit";
        case NodeKind::kChannelMgr:
            return L"IDrvChannelMgr";
        case NodeKind::kChannel:
            return L"IDrvChannel";
    }
    return L"?";
}

}  // namespace

// The AddRef pairs with the Release that Clear later makes on node 0, so the caller's own
// reference stays untouched.
void AdapterTree::Walk(IDrvAdapterMgr* adapter) {
    Clear();
    adapter->AddRef();
    Add(-1, NodeKind::kAdapter, L"adapter", 0, adapter);
    for (DWORD i = 0; i < kMaxChildren; ++i) {
        IDrvDevice* device = nullptr;
        // The first refused index ends the search, so no device after a gap is looked for.
        if (FAILED(adapter->Slot3(i, &device)) || !device) break;
        WalkDevice(Add(0, NodeKind::kDevice, L"device", i, device));
    }
}

void AdapterTree::Clear() {
    // Children are appended after their parents, so going backwards releases them first.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) it->object->Release();
    nodes_.clear();
}

int AdapterTree::Add(int parent, NodeKind kind, const wchar_t* part, DWORD index,
                     IUnknown* object) {
    AdapterNode node{};
    node.label = part;
    // Indexed children carry their index; the parts of a device are one of a kind.
    if (kind == NodeKind::kDevice || kind == NodeKind::kMixerLine || kind == NodeKind::kUnit ||
        kind == NodeKind::kChannel) {
        node.label += std::to_wstring(index);
    }
    // The adapter (parent -1) and the devices (parent 0) start a path of their own, hence
    // "device0" and not "adapter.device0"; below them the parent's path is put in front.
    node.path = parent < 1 ? node.label : nodes_[parent].path + L"." + node.label;
    node.kind = kind;
    node.interfaceName = InterfaceName(kind);
    node.object = object;
    node.parent = parent;
    node.index = index;
    // This may move the whole vector, so the walkers keep the returned index, never a reference to
    // a node.
    nodes_.push_back(std::move(node));
    return int(nodes_.size() - 1);
}

void AdapterTree::WalkDevice(int device) {
    for (const DevicePart& part : kDeviceParts) {
        IUnknown* object = nullptr;
        // The pointer comes back as the interface that iid names. As later casts by kind without a
        // check, so the two must agree in kDeviceParts. A part the device lacks is skipped, as the
        // others may still be there.
        if (FAILED(As<IDrvDevice>(device)->Slot3(*part.iid, reinterpret_cast<void**>(&object))) ||
            !object) {
            continue;
        }
        int node = Add(device, part.kind, part.name, 0, object);
        if (part.kind == NodeKind::kBMixer) WalkMixer(node);
        if (part.kind == NodeKind::kUnitMgr) WalkUnits(node);
        if (part.kind == NodeKind::kChannelMgr) WalkChannels(node);
    }
}

void AdapterTree::WalkMixer(int mixer) {
    for (DWORD i = 0; i < kMaxChildren; ++i) {
        IDrvBMixerLine* line = nullptr;
        if (FAILED(As<IDrvBMixer>(mixer)->Slot4(i, &line)) || !line) break;
        Add(mixer, NodeKind::kMixerLine, L"line", i, line);
    }
}

void AdapterTree::WalkUnits(int units) {
    const DWORD noAttach = 0;  // looking must not mark the unit attached
    for (DWORD i = 0; i < kMaxChildren; ++i) {
        IDrvUnit* unit = nullptr;
        if (FAILED(As<IDrvUnitMgr>(units)->Slot5(i, &noAttach, &unit)) || !unit) break;
        Add(units, NodeKind::kUnit, L"unit", i, unit);
    }
}

void AdapterTree::WalkChannels(int channels) {
    // The index travels in the record's one-byte flag, so it must stay within 0xFF even if
    // kMaxChildren is raised.
    for (DWORD i = 0; i < kMaxChildren && i <= 0xFF; ++i) {
        KxChannelRecord record{};  // an empty name asks by index
        record.flag = BYTE(i);
        IDrvChannel* channel = nullptr;
        if (FAILED(As<IDrvChannelMgr>(channels)->Slot3(&record, &channel)) || !channel) break;
        int node = Add(channels, NodeKind::kChannel, L"channel", i, channel);
        // The name is read from the same record after the call. It may fill the field with no
        // terminator, so the length is bounded by the field's size.
        const char* name = reinterpret_cast<const char*>(record.data);
        nodes_[node].name.assign(name, name + strnlen(name, sizeof record.data));
    }
}

}  // namespace kxpanel
