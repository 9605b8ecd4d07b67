// IDrvAdapterMgr (2), IDrvDevice (5), IDrvFeatureSet (13).
#include "interfaces.h"
#include "method_table.h"

namespace kxdrv {
namespace {

// Shared by both lookups. The new id goes at offset 4, after the hr that Dispatch writes at 0.
int32_t YieldDevice(Call& call, uint32_t ordinal) {
    uint32_t device = FindChild(call.core, call.core.adapterNode, KxTypeDevice, ordinal);
    if (device == kNoNode) return kE_INVALIDARG;
    return YieldNode(call, device, kPrimarySlot, 4);
}

// Slot3: device by index.
int32_t DeviceByIndex(Call& call) {
    return YieldDevice(call, call.in.u32(12));
}

// Slot4: device by serial number.
int32_t DeviceBySerial(Call& call) {
    uint32_t serial = call.in.u32(12);
    if (serial < kDeviceSerialBase) return kE_NOTFOUND;
    // Serials run on from kDeviceSerialBase, so base + 1 means ordinal 1. An unknown serial
    // answers kE_NOTFOUND, while a bad index answers kE_INVALIDARG.
    uint32_t ordinal = serial - kDeviceSerialBase;
    return ordinal < kDeviceCount ? YieldDevice(call, ordinal) : kE_NOTFOUND;
}

// Slot3: the device's object of the named interface, as a query on the device answers it.
int32_t DeviceObject(Call& call) {
    uint32_t type = TypeOfIid(call.in.guid(12));
    uint32_t target, slot;
    // `target` and `slot` are set only when QueryTarget succeeds. The target may be another node
    // than the device, as one of the objects it is made of can answer.
    if (type == KxTypeNone ||
        !QueryTarget(call.core, NodeIndex(call.core, call.node), type, &target, &slot)) {
        return kE_NOINTERFACE;
    }
    return YieldNode(call, target, slot, 4);
}

enum FeatureCommand : uint32_t { kFeatureGet = 0, kFeatureSet = 1, kFeatureDescribe = 2 };

// Slot3 {u32 command, u32 feature, u32, u32; u32 length; 512-byte block} both ways.
int32_t Feature(Call& call) {
    FeatureSetState* s = StateOf<FeatureSetState>(*call.node);
    uint32_t command = call.in.u32(12);
    uint32_t feature = call.in.u32(16);
    // Handled before the range check because describing covers all features and ignores the
    // feature word. The reply holds the device serial at 20 and every feature's length from 24.
    if (command == kFeatureDescribe) {
        const uint32_t r4[] = {command, 0, kFeatureCount, kFeatureBytes};
        WriteWords(call, 4, r4, 4);
        Node& device = call.core.nodes[call.node->parent];
        call.out.u32(20, StateOf<DeviceState>(device)->serial);
        WriteWords(call, 24, s->length, kFeatureCount);
        return kS_OK;
    }
    // `feature` indexes both state arrays below, so it must be in range before either is touched.
    if (feature >= kFeatureCount || (command != kFeatureGet && command != kFeatureSet)) {
        return kE_INVALIDARG;
    }
    if (command == kFeatureSet) {
        uint32_t length = call.in.u32(28);
        if (length > kFeatureBytes) return kE_INVALIDARG;
        s->length[feature] = length;
        // The whole block is stored whatever `length` says, and a later get returns all of it.
        memcpy(s->data[feature], call.in.bytes(32, kFeatureBytes), kFeatureBytes);
    }
    // Get and set share this reply, so a set answers with what is now stored.
    const uint32_t r4[] = {command, feature, kFeatureCount, s->length[feature]};
    WriteWords(call, 4, r4, 4);
    call.out.u32(20, s->length[feature]);
    call.out.bytes(24, s->data[feature], kFeatureBytes);
    return kS_OK;
}

const MethodRow kAdapterRows[] = {
    Fixed(0, 20, 8, DeviceByIndex),
    Fixed(1, 20, 8, DeviceBySerial),
};
const MethodRow kDeviceRows[] = {Fixed(0, 32, 8, DeviceObject)};
// The request is 32 bytes plus the 512-byte block, the reply 24 plus the block. Dispatch refuses
// other request lengths, so the handler can read the full block.
const MethodRow kFeatureRows[] = {Fixed(0, 544, 536, Feature)};

}  // namespace

const InterfaceTable kDrvAdapterMgrTable =
    Table(KxTypeAdapterMgr, Addressing::Primary, kAdapterRows);
const InterfaceTable kDrvDeviceTable =
    Table(KxTypeDevice, Addressing::Primary, kDeviceRows, sizeof(DeviceState));
const InterfaceTable kDrvFeatureSetTable =
    Table(KxTypeFeatureSet, Addressing::Primary, kFeatureRows, sizeof(FeatureSetState));

}  // namespace kxdrv
