// Object ids over the adapter's nodes. An id names one interface of one object: slot 0 the
// object's own interface, slot 1 its IUnknown. Every hand-out adds one reference to that id;
// an id whose count falls to 0 retires (later requests with it are refused) and the next
// hand-out of that interface makes a fresh id. The object is alive while any of its ids is.
// Ids carry the node index in their low 8 bits, so a lookup is one array access.
#include "core_state.h"
#include "interfaces.h"

namespace kxdrv {
namespace {

const uint32_t kSerialLimit = 1u << 24;
const uint32_t kMaxRefs = 0x7FFFFFFFu;

uint32_t NewId(Core& core, const Node& node, uint32_t index) {
    for (;;) {
        uint32_t serial = core.nextSerial;
        core.nextSerial = serial + 1 < kSerialLimit ? serial + 1 : 1;
        uint32_t id = serial << 8 | index;
        if (id == KX_MANAGER_LOOKUP_ID) continue;
        if (id == node.ids[0].id || id == node.ids[1].id) continue;
        return id;
    }
}

uint32_t AddNode(Core& core, uint32_t kind, uint32_t parent, uint32_t ordinal) {
    uint32_t index = core.nodeCount++;
    Node& node = core.nodes[index];
    node.kind = kind;
    node.parent = parent;
    node.ordinal = ordinal;
    return index;
}

// The objects a device is made of.
const uint32_t kChildren[] = {KxTypeFeatureSet, KxTypeBMixer,  KxTypeProfile,   KxTypeRemote,
                              KxTypeCorvel,     KxTypeUnitMgr, KxTypeChannelMgr};
const uint32_t kDeviceChildren = sizeof kChildren / sizeof kChildren[0];

uint32_t AddDevice(Core& core, uint32_t ordinal) {
    uint32_t device = AddNode(core, KxTypeDevice, core.adapterNode, ordinal);
    for (uint32_t kind : kChildren) {
        uint32_t child = AddNode(core, kind, device, 0);
        uint32_t grandchildren = kind == KxTypeBMixer       ? kLinesPerMixer
                                 : kind == KxTypeUnitMgr    ? kUnitsPerManager
                                 : kind == KxTypeChannelMgr ? kChannelsPerManager
                                                            : 0;
        uint32_t grandKind = kind == KxTypeBMixer    ? KxTypeBMixerLine
                             : kind == KxTypeUnitMgr ? KxTypeUnit
                                                     : KxTypeChannel;
        for (uint32_t i = 0; i < grandchildren; ++i) AddNode(core, grandKind, child, i);
    }
    return device;
}

}  // namespace

const uint32_t kNodesPerDevice =
    1 + kDeviceChildren + kLinesPerMixer + kUnitsPerManager + kChannelsPerManager;
const uint32_t kNodeCapacity = 2 + kDeviceCount * kNodesPerDevice;
static_assert(kNodeCapacity <= 256, "node index must fit the low byte of an id");

bool BuildModel(Core& core) {
    core.nodes = static_cast<Node*>(core.Alloc(sizeof(Node) * kNodeCapacity));
    if (!core.nodes) return false;
    core.managerNode = AddNode(core, KxTypeCallbackManager, kNoNode, 0);
    core.nodes[core.managerNode].permanent = true;
    core.adapterNode = AddNode(core, KxTypeAdapterMgr, kNoNode, 0);
    for (uint32_t d = 0; d < kDeviceCount; ++d) AddDevice(core, d);
    for (uint32_t i = 0; i < core.nodeCount; ++i) {
        Node& node = core.nodes[i];
        uint32_t size = StateSize(node.kind);
        if (size) {
            node.state = core.Alloc(size);
            if (!node.state) return false;
        }
        InitState(node);
    }
    // The manager's id exists from the start, with no reference: the well-known lookup names
    // it and the server's own query then takes the first reference.
    Node& manager = core.nodes[core.managerNode];
    manager.ids[kPrimarySlot].id = NewId(core, manager, core.managerNode);
    return true;
}

void FreeModel(Core& core) {
    if (!core.nodes) return;
    for (uint32_t i = 0; i < core.nodeCount; ++i) core.Free(core.nodes[i].state);
    core.Free(core.nodes);
    core.nodes = nullptr;
    core.nodeCount = 0;
}

Node* FindId(Core& core, uint32_t id, uint32_t* slot) {
    if (id == 0) return nullptr;
    uint32_t index = id & 0xFF;
    if (index >= core.nodeCount) return nullptr;
    Node& node = core.nodes[index];
    for (uint32_t s = 0; s < 2; ++s) {
        if (node.ids[s].id == id) {
            *slot = s;
            return &node;
        }
    }
    return nullptr;
}

uint32_t HandOut(Core& core, ProcessOwner& process, uint32_t index, uint32_t slot) {
    Node& node = core.nodes[index];
    IdSlot& ids = node.ids[slot];
    if (ids.refs >= kMaxRefs) return 0;
    if (!ids.id) ids.id = NewId(core, node, index);
    ++ids.refs;
    ++process.refs[2 * index + slot];
    ++process.references;
    return ids.id;
}

bool ChangeReference(Core& core, ProcessOwner& process, Node& node, uint32_t slot, bool add) {
    uint32_t& held = process.refs[2 * NodeIndex(core, &node) + slot];
    IdSlot& ids = node.ids[slot];
    if (held == 0 || (add && ids.refs >= kMaxRefs)) return false;
    if (add) {
        ++held;
        ++ids.refs;
        ++process.references;
        return true;
    }
    --held;
    --ids.refs;
    --process.references;
    if (ids.refs == 0 && !node.permanent) ids.id = 0;
    return true;
}

uint32_t GiveBackReferences(Core& core, ProcessOwner& process) {
    uint32_t given = process.references;
    for (uint32_t index = 0; index < core.nodeCount && process.references; ++index) {
        for (uint32_t slot = 0; slot < 2; ++slot) {
            uint32_t& held = process.refs[2 * index + slot];
            if (!held) continue;
            Node& node = core.nodes[index];
            node.ids[slot].refs -= held;
            process.references -= held;
            held = 0;
            if (node.ids[slot].refs == 0 && !node.permanent) node.ids[slot].id = 0;
        }
    }
    return given;
}

uint32_t SlotType(const Node& node, uint32_t slot) {
    return slot == kPrimarySlot ? node.kind : uint32_t(KxTypeUnknown);
}

IdInfo IdInfoOf(const Node& node, uint32_t slot, uint32_t nodeIndex) {
    return IdInfo{node.ids[slot].id, SlotType(node, slot), KindWire(node.kind), node.ids[slot].refs,
                  nodeIndex,         node.ordinal,         KindName(node.kind)};
}

uint32_t NodeIndex(const Core& core, const Node* node) {
    return uint32_t(node - core.nodes);
}

uint32_t FindChild(const Core& core, uint32_t parent, uint32_t kind, uint32_t ordinal) {
    for (uint32_t i = 0; i < core.nodeCount; ++i) {
        const Node& n = core.nodes[i];
        if (n.parent == parent && n.kind == kind && n.ordinal == ordinal) return i;
    }
    return kNoNode;
}

uint32_t CountChildren(const Core& core, uint32_t parent, uint32_t kind) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < core.nodeCount; ++i) {
        if (core.nodes[i].parent == parent && core.nodes[i].kind == kind) ++count;
    }
    return count;
}

bool QueryTarget(const Core& core, uint32_t index, uint32_t type, uint32_t* target,
                 uint32_t* slot) {
    const Node& node = core.nodes[index];
    if (type == KxTypeUnknown || type == node.kind) {
        *target = index;
        *slot = type == KxTypeUnknown ? kUnknownSlot : kPrimarySlot;
        return true;
    }
    // A device answers for the objects it is made of: that is how clients reach them.
    if (node.kind != KxTypeDevice || type == KxTypeBMixerLine || type == KxTypeUnit ||
        type == KxTypeChannel) {
        return false;
    }
    uint32_t child = FindChild(core, index, type, 0);
    if (child == kNoNode) return false;
    *target = child;
    *slot = kPrimarySlot;
    return true;
}

Node* FindTyped(Core& core, uint32_t id, uint32_t kind, uint32_t ancestor) {
    uint32_t slot;
    Node* node = FindId(core, id, &slot);
    if (!node || slot != kPrimarySlot || node->kind != kind) return nullptr;
    if (ancestor == kNoNode) return node;
    for (uint32_t p = node->parent; p != kNoNode; p = core.nodes[p].parent) {
        if (p == ancestor) return node;
    }
    return nullptr;
}

}  // namespace kxdrv
