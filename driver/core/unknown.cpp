// Remote IUnknown (WireIface 3) and the root request (WireIface 6): the references a process
// is handed and gives back.
#include "interfaces.h"
#include "method_table.h"

namespace kxdrv {
namespace {

// Every interface derives from IUnknown, so an id may be held as its own type or as IUnknown.
bool HeldAs(const Node& node, uint32_t slot, uint32_t type) {
    // An id in the IUnknown slot passes only as IUnknown, while one in the primary slot passes as
    // its own type or as IUnknown.
    return type == SlotType(node, slot) || type == KxTypeUnknown;
}

int32_t QueryInterface(Call& call) {
    Core& core = call.core;
    uint32_t id = call.in.u32(8);
    uint32_t type = TypeOfIid(call.in.guid(12));
    uint32_t heldAs = call.in.u32(32);
    if (call.in.u32(28) != 0 || (heldAs != KxTypeUnknown && !InterfaceOfType(heldAs))) {
        return kE_INVALIDARG;
    }
    if (id == KX_MANAGER_LOOKUP_ID) {
        // A lookup, not a hand-out: the server learns the id here and never releases it.
        if (type != KxTypeCallbackManager) return kE_NOINTERFACE;
        call.out.u32(4, core.nodes[core.managerNode].ids[kPrimarySlot].id);
        return kS_OK;
    }
    uint32_t slot;
    Node* node = FindId(core, id, &slot);
    if (!node || !HeldAs(*node, slot, heldAs)) return kE_INVALIDARG;
    uint32_t target, targetSlot;
    if (type == KxTypeNone ||
        !QueryTarget(core, NodeIndex(core, node), type, &target, &targetSlot)) {
        return kE_NOINTERFACE;
    }
    return YieldNode(call, target, targetSlot, 4);
}

// A process changes only the references it was handed.
int32_t ChangeCount(Call& call, bool add) {
    uint32_t slot;
    Node* node = FindId(call.core, call.in.u32(8), &slot);
    if (!node || !HeldAs(*node, slot, call.in.u32(12)) || node->ids[slot].refs == 0) {
        return kE_INVALIDARG;  // nobody holds it: the permanent manager id at 0
    }
    if (!ChangeReference(call.core, *call.owner.process, *node, slot, add)) {
        return kE_ACCESSDENIED;
    }
    call.out.u32(0, node->ids[slot].refs);
    return kS_OK;
}

int32_t AddRef(Call& call) {
    return ChangeCount(call, true);
}
int32_t Release(Call& call) {
    return ChangeCount(call, false);
}

int32_t Root(Call& call) {
    uint32_t id = HandOut(call.core, *call.owner.process, call.core.adapterNode, kPrimarySlot);
    if (!id) return kE_OUTOFMEMORY;
    call.out.u32(0, id);
    return kS_OK;
}

const MethodRow kUnknownRows[] = {
    Fixed(0, 36, 12, QueryInterface),
    CountFirst(1, 16, 8, AddRef),
    CountFirst(2, 16, 8, Release),
};
const MethodRow kRootRows[] = {CountFirst(0, 12, 8, Root)};

}  // namespace

int32_t YieldNode(Call& call, uint32_t node, uint32_t slot, uint32_t offset) {
    uint32_t id = HandOut(call.core, *call.owner.process, node, slot);
    if (!id) return kE_OUTOFMEMORY;
    call.out.u32(offset, id);
    return kS_OK;
}

const InterfaceTable kUnknownTable =
    UnlistedTable(KxWireRemoteUnknown, KxTypeUnknown, Addressing::Any, kUnknownRows);
const InterfaceTable kRootTable =
    UnlistedTable(KxWireRoot, KxTypeAdapterMgr, Addressing::None, kRootRows);

}  // namespace kxdrv
