#include "object_tree.h"

#include <string.h>

#include <kestrix/protocol.h>

#include "common/device_parts.h"
#include "failure.h"
#include "summaries.h"

namespace kxctl {
namespace {

// Children are asked for by index until the driver refuses one; this bounds a driver that never
// does.
const uint32_t kMaxChildren = 64;

struct DevicePart {
    const char* name;
    const IID* iid;
};

#define KX_PART_ROW(name, Kind) {#name, &IID_IDrv##Kind},
const DevicePart kDeviceParts[] = {KX_DEVICE_PARTS(KX_PART_ROW)};
#undef KX_PART_ROW

}  // namespace

// Runs call between Before and After so that the tracker can tell which driver object it made. The
// caller owns the reference returned; null means a failed call or an empty answer, and *id then
// keeps the caller's value.
template <class T, class YieldCall>
T* ObjectTree::TakeYielded(YieldCall call, uint32_t* id) {
    tracker_.Before();
    T* object = nullptr;
    HRESULT hr = call(&object);
    if (FAILED(hr) || !object) return nullptr;
    *id = tracker_.After();
    // No new id was seen, as can happen when the driver hands out an object already in the tree:
    // the id stored with the same pointer is used, else it stays 0.
    if (!*id) {
        if (const TreeNode* known = FindObject(object)) *id = known->objectId;
    }
    return object;
}

ObjectTree::ObjectTree(Session& session, bool withSummaries)
    : tracker_(session.driver()), withSummaries_(withSummaries) {
    IDrvAdapterMgr* adapter = session.adapter();
    // The session only lends its root, while the destructor releases every node; without this the
    // tree would drop the session's own reference.
    adapter->AddRef();
    uint32_t adapterId = 0;
    // The root is not taken through the tracker, so its id comes from the driver's object list.
    // The last match wins, and 0 is left when there is none.
    for (const kxdriver::ObjectInfo& o : session.driver().Objects()) {
        if (o.wireIface == KxWireAdapterMgr && o.interfaceType != 0) adapterId = o.id;
    }
    Add("adapter", IID_IDrvAdapterMgr, adapter, adapterId, 0);
    for (uint32_t i = 0; i < kMaxChildren; ++i) {
        uint32_t id = 0;
        IDrvDevice* device =
            TakeYielded<IDrvDevice>([&](IDrvDevice** out) { return adapter->Slot3(i, out); }, &id);
        // Indexes are taken to be contiguous: the first refusal ends the search.
        if (!device) break;
        std::string path = "device" + std::to_string(i);
        Add(path, IID_IDrvDevice, device, id, i);
        WalkDevice(device, path);
    }
    if (withSummaries_) {
        for (TreeNode& node : nodes_) Summarize(node, *this);
    }
}

ObjectTree::~ObjectTree() {
    // Children go before the parents that yielded them.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) it->object->Release();
}

// Takes over the caller's reference to object. The reference returned holds only until the next
// Add, which may move the nodes.
TreeNode& ObjectTree::Add(std::string path, const IID& iid, IUnknown* object, uint32_t id,
                          uint32_t index) {
    nodes_.push_back(TreeNode{std::move(path), FindInterface(iid), object, id, index, "", ""});
    return nodes_.back();
}

void ObjectTree::WalkDevice(IDrvDevice* device, const std::string& path) {
    for (const DevicePart& part : kDeviceParts) {
        uint32_t id = 0;
        // The pointer is typed IUnknown but was asked for by the part's IID, which is what makes
        // the static_casts below valid.
        IUnknown* object = TakeYielded<IUnknown>(
            [&](IUnknown** out) { return device->Slot3(*part.iid, reinterpret_cast<void**>(out)); },
            &id);
        // A missing part is skipped and the rest still tried, unlike the indexed walks, which
        // stop.
        if (!object) continue;
        std::string partPath = path + "." + part.name;
        Add(partPath, *part.iid, object, id, 0);
        if (IsEqualIID(*part.iid, IID_IDrvBMixer)) {
            WalkMixer(static_cast<IDrvBMixer*>(object), partPath);
        } else if (IsEqualIID(*part.iid, IID_IDrvUnitMgr)) {
            WalkUnits(static_cast<IDrvUnitMgr*>(object), partPath);
        } else if (IsEqualIID(*part.iid, IID_IDrvChannelMgr)) {
            WalkChannels(static_cast<IDrvChannelMgr*>(object), partPath);
        }
    }
}

void ObjectTree::WalkMixer(IDrvBMixer* mixer, const std::string& path) {
    for (uint32_t i = 0; i < kMaxChildren; ++i) {
        uint32_t id = 0;
        IDrvBMixerLine* line = TakeYielded<IDrvBMixerLine>(
            [&](IDrvBMixerLine** out) { return mixer->Slot4(i, out); }, &id);
        if (!line) break;
        Add(path + ".line" + std::to_string(i), IID_IDrvBMixerLine, line, id, i);
    }
}

void ObjectTree::WalkUnits(IDrvUnitMgr* units, const std::string& path) {
    const DWORD noAttach = 0;  // looking must not mark the unit attached
    for (uint32_t i = 0; i < kMaxChildren; ++i) {
        uint32_t id = 0;
        IDrvUnit* unit = TakeYielded<IDrvUnit>(
            [&](IDrvUnit** out) { return units->Slot5(i, &noAttach, out); }, &id);
        if (!unit) break;
        Add(path + ".unit" + std::to_string(i), IID_IDrvUnit, unit, id, i);
    }
}

void ObjectTree::WalkChannels(IDrvChannelMgr* channels, const std::string& path) {
    // The index travels in a single byte, so it must not pass 0xFF; at 64 children the first limit
    // is reached sooner.
    for (uint32_t i = 0; i < kMaxChildren && i <= 0xFF; ++i) {
        // Made afresh on each turn, because the call writes the channel's name into it and a name
        // left over would no longer ask by index.
        KxChannelRecord record{};  // an empty name asks by index
        record.flag = uint8_t(i);
        uint32_t id = 0;
        IDrvChannel* channel = TakeYielded<IDrvChannel>(
            [&](IDrvChannel** out) { return channels->Slot3(&record, out); }, &id);
        if (!channel) break;
        TreeNode& node =
            Add(path + ".channel" + std::to_string(i), IID_IDrvChannel, channel, id, i);
        const char* name = reinterpret_cast<const char*>(record.data);
        // Bounded by the field, so a name that fills it without a terminating zero is still read
        // correctly.
        node.name.assign(name, strnlen(name, sizeof record.data));
    }
}

const TreeNode* ObjectTree::Lookup(const std::string& path) const {
    for (const TreeNode& node : nodes_) {
        if (node.path == path) return &node;
    }
    return nullptr;
}

const TreeNode& ObjectTree::Find(const std::string& path) const {
    if (const TreeNode* node = Lookup(path)) return *node;
    throw UsageError("unknown path '" + path + "' (kxctl tree lists them)");
}

// Compares the stored pointers as they are, without a QueryInterface for COM identity.
const TreeNode* ObjectTree::FindObject(const IUnknown* object) const {
    for (const TreeNode& node : nodes_) {
        if (node.object == object) return &node;
    }
    return nullptr;
}

}  // namespace kxctl
