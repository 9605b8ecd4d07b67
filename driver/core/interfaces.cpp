#include "interfaces.h"

namespace kxdrv {
namespace {

const Guid kNullGuid = {};

const InterfaceRow kInterfaces[] = {
    {&kUnknownTable, MakeGuid(0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46), 0,
     "IUnknown"},
    {&kAdapterMgrTable,
     MakeGuid(0x7D041CC1, 0x705C, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA), 0,
     "IDrvAdapterMgr"},
    {&kDeviceTable,
     MakeGuid(0xFE45E141, 0x70F4, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
     sizeof(DeviceState), "IDrvDevice"},
    {&kProfileTable,
     MakeGuid(0x3FCEC1A1, 0x7667, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
     sizeof(ProfileState), "IDrvProfile"},
    {&kMixerTable,
     MakeGuid(0xB25DD750, 0x7C19, 0x11D3, 0x86, 0x8C, 0x00, 0x00, 0xE8, 0x4E, 0x5B, 0x10),
     sizeof(MixerState), "IDrvBMixer"},
    {&kMixerLineTable,
     MakeGuid(0xB25DD751, 0x7C19, 0x11D3, 0x86, 0x8C, 0x00, 0x00, 0xE8, 0x4E, 0x5B, 0x10),
     sizeof(MixerLineState), "IDrvBMixerLine"},
    {&kCallbackMgrTable,
     MakeGuid(0x4BB1ED02, 0x5D34, 0x11D2, 0xB6, 0x12, 0x00, 0x60, 0x97, 0xD1, 0xFC, 0x31), 0,
     "ICallbackManager"},
    {&kChannelMgrTable,
     MakeGuid(0x18148141, 0xA722, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
     sizeof(ChannelMgrState), "IDrvChannelMgr"},
    {&kChannelTable,
     MakeGuid(0x18148142, 0xA722, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
     sizeof(ChannelState), "IDrvChannel"},
    {&kCorvelTable,
     MakeGuid(0xFB92DC20, 0xB314, 0x11D3, 0xA6, 0x6E, 0x00, 0xA0, 0xC9, 0x8E, 0x7B, 0x97),
     sizeof(CorvelState), "IDrvCorvel"},
    {&kRemoteTable,
     MakeGuid(0x2F3F8B80, 0x0AE1, 0x11D4, 0x91, 0x7B, 0x00, 0x90, 0x27, 0x44, 0x96, 0x1F),
     sizeof(RemoteState), "IDrvRemote"},
    {&kFeatureSetTable,
     MakeGuid(0x990BECA1, 0xCDD5, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
     sizeof(FeatureSetState), "IDrvFeatureSet"},
    {&kUnitMgrTable,
     MakeGuid(0xCBC32381, 0x0989, 0x11D4, 0x98, 0xF8, 0xCF, 0xB4, 0xFC, 0xFF, 0xF8, 0x57),
     sizeof(UnitMgrState), "IDrvUnitMgr"},
    {&kUnitTable,
     MakeGuid(0xCBC32380, 0x0989, 0x11D4, 0x98, 0xF8, 0xCF, 0xB4, 0xFC, 0xFF, 0xF8, 0x57),
     sizeof(UnitState), "IDrvUnit"},
};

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
    return row ? row->stateSize : 0;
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
