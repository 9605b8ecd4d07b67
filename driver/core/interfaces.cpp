/*
 * Ties each interface's wire code, type code and IID to its method table, state size and name. All
 * of it sits in one constant array that the lookups scan from the top, taking the first match.
 * FindTable goes by wire code and TypeOfIid by IID; the other lookups go through InterfaceOfType
 * and replace a null row with a default. Nothing here changes at run time, so the calls need no
 * order.
 */
#include "interfaces.h"

namespace kxdrv {
namespace {

// Expects 0-9 or A-F and checks nothing; a lower-case 'a' would give 42 instead of 10.
constexpr uint8_t HexDigit(char c) {
    return uint8_t(c <= '9' ? c - '0' : c - 'A' + 10);
}
// Each digit moves the earlier ones up four bits: "705C" goes 7, 0x70, 0x705, 0x705C. Eight digits
// just fill the result.
constexpr uint32_t Hex(const char* text, int digits) {
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i) value = value << 4 | HexDigit(text[i]);
    return value;
}
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case, as an IID is written.
constexpr Guid Iid(const char (&t)[37]) {
    // The offsets step over the dashes at 8, 13, 18 and 23. The array size of 37, 36 characters
    // and the zero, makes a literal of another length fail to compile.
    return MakeGuid(Hex(t, 8), uint16_t(Hex(t + 9, 4)), uint16_t(Hex(t + 14, 4)),
                    uint8_t(Hex(t + 19, 2)), uint8_t(Hex(t + 21, 2)), uint8_t(Hex(t + 24, 2)),
                    uint8_t(Hex(t + 26, 2)), uint8_t(Hex(t + 28, 2)), uint8_t(Hex(t + 30, 2)),
                    uint8_t(Hex(t + 32, 2)), uint8_t(Hex(t + 34, 2)));
}

// Has static storage, so IidOfType can return a reference to it.
constexpr Guid kNullGuid = {};

// The state size must be that of the type the interface's handlers pass to StateOf. The root table
// has no row, so FindTable handles it apart.
constexpr InterfaceRow kInterfaces[] = {
    {&kUnknownTable, Iid("00000000-0000-0000-C000-000000000046"), 0, "IUnknown"},
    {&kAdapterMgrTable, Iid("7D041CC1-705C-11D3-82D2-0050DA0D96CA"), 0, "IDrvAdapterMgr"},
    {&kDeviceTable, Iid("FE45E141-70F4-11D3-82D2-0050DA0D96CA"), sizeof(DeviceState), "IDrvDevice"},
    {&kProfileTable, Iid("3FCEC1A1-7667-11D3-82D2-0050DA0D96CA"), sizeof(ProfileState),
     "IDrvProfile"},
    {&kMixerTable, Iid("B25DD750-7C19-11D3-868C-0000E84E5B10"), sizeof(MixerState), "IDrvBMixer"},
    {&kMixerLineTable, Iid("B25DD751-7C19-11D3-868C-0000E84E5B10"), sizeof(MixerLineState),
     "IDrvBMixerLine"},
    {&kCallbackMgrTable, Iid("4BB1ED02-5D34-11D2-B612-006097D1FC31"), 0, "ICallbackManager"},
    {&kChannelMgrTable, Iid("18148141-A722-11D3-82D2-0050DA0D96CA"), sizeof(ChannelMgrState),
     "IDrvChannelMgr"},
    {&kChannelTable, Iid("18148142-A722-11D3-82D2-0050DA0D96CA"), sizeof(ChannelState),
     "IDrvChannel"},
    {&kCorvelTable, Iid("FB92DC20-B314-11D3-A66E-00A0C98E7B97"), sizeof(CorvelState), "IDrvCorvel"},
    {&kRemoteTable, Iid("2F3F8B80-0AE1-11D4-917B-00902744961F"), sizeof(RemoteState), "IDrvRemote"},
    {&kFeatureSetTable, Iid("990BECA1-CDD5-11D3-82D2-0050DA0D96CA"), sizeof(FeatureSetState),
     "IDrvFeatureSet"},
    {&kUnitMgrTable, Iid("CBC32381-0989-11D4-98F8-CFB4FCFFF857"), sizeof(UnitMgrState),
     "IDrvUnitMgr"},
    {&kUnitTable, Iid("CBC32380-0989-11D4-98F8-CFB4FCFFF857"), sizeof(UnitState), "IDrvUnit"},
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

// A result of 0 can mean a kind without state or a code without a row.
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
