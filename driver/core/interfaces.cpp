#include "interfaces.h"

namespace kxdrv {
namespace {

constexpr Guid kNullGuid = {};

#define KX_DRIVER_ROW(stem, type, wire, shape, swept, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    {&k##stem##Table, MakeGuid(l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8), "I" #stem},
constexpr InterfaceRow kInterfaces[] = {
    {&kUnknownTable, MakeGuid(0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46), "IUnknown"},
    KX_INTERFACE_LIST(KX_DRIVER_ROW)};
#undef KX_DRIVER_ROW

}  // namespace

const InterfaceTable* FindTable(uint32_t wireIface) {
    if (wireIface == KxWireRoot) return &kRootTable;
    for (const InterfaceRow& row : kInterfaces) {
        if (row.methods->wireIface == wireIface) return row.methods;
    }
    return nullptr;
}

const InterfaceRow* InterfaceOfType(uint32_t interfaceType) {
    for (const InterfaceRow& row : kInterfaces) {
        if (row.methods->interfaceType == interfaceType) return &row;
    }
    return nullptr;
}

uint32_t TypeOfIid(const Guid& iid) {
    for (const InterfaceRow& row : kInterfaces) {
        if (row.iid == iid) return row.methods->interfaceType;
    }
    return KxTypeNone;
}

const Guid& IidOfType(uint32_t interfaceType) {
    const InterfaceRow* row = InterfaceOfType(interfaceType);
    return row ? row->iid : kNullGuid;
}

uint32_t StateSize(uint32_t kind) {
    const InterfaceRow* row = InterfaceOfType(kind);
    return row ? row->methods->stateSize : 0;
}

const char* KindName(uint32_t kind) {
    const InterfaceRow* row = InterfaceOfType(kind);
    return row ? row->name : "?";
}

uint32_t KindWire(uint32_t kind) {
    const InterfaceRow* row = InterfaceOfType(kind);
    return row ? row->methods->wireIface : 0;
}

}  // namespace kxdrv
