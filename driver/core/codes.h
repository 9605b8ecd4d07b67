// Numbers the server and the driver share: WireIface codes, InterfaceType codes, IIDs, HRESULTs.
#ifndef KXDRIVER_CORE_CODES_H
#define KXDRIVER_CORE_CODES_H

#include <stdint.h>

#include "wire.h"

namespace kxdrv {

enum WireIface : uint32_t {
    kWireAdapterMgr = 2,
    kWireUnknown = 3,
    kWireDevice = 5,
    kWireRoot = 6,
    kWireCallbackMgr = 7,
    kWireProfile = 8,
    kWireMixer = 9,
    kWireMixerLine = 10,
    kWireCorvel = 12,
    kWireFeatureSet = 13,
    kWireUnit = 14,
    kWireUnitMgr = 15,
    kWireRemote = 16,
    kWireChannelMgr = 160,
    kWireChannel = 161,
};

// InterfaceType codes; they also name the kinds of adapter object.
enum InterfaceType : uint32_t {
    kTypeUnknown = 0,
    kTypeAdapterMgr = 1,
    kTypeDevice = 2,
    kTypeProfile = 3,
    kTypeMixer = 4,
    kTypeMixerLine = 5,
    kTypeCallbackMgr = 6,
    kTypeChannelMgr = 7,
    kTypeChannel = 8,
    kTypeCorvel = 9,
    kTypeRemote = 10,
    kTypeFeatureSet = 11,
    kTypeUnitMgr = 12,
    kTypeUnit = 13,
    kTypeCount = 14,  // 14 on the wire: an IID without a type
};

constexpr Guid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t b0, uint8_t b1, uint8_t b2,
                        uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) {
    return Guid{{uint8_t(d1), uint8_t(d1 >> 8), uint8_t(d1 >> 16), uint8_t(d1 >> 24), uint8_t(d2),
                 uint8_t(d2 >> 8), uint8_t(d3), uint8_t(d3 >> 8), b0, b1, b2, b3, b4, b5, b6, b7}};
}

// IID of each InterfaceType code, indexed by the code.
constexpr Guid kInterfaceIids[kTypeCount] = {
    MakeGuid(0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46),
    MakeGuid(0x7D041CC1, 0x705C, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
    MakeGuid(0xFE45E141, 0x70F4, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
    MakeGuid(0x3FCEC1A1, 0x7667, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
    MakeGuid(0xB25DD750, 0x7C19, 0x11D3, 0x86, 0x8C, 0x00, 0x00, 0xE8, 0x4E, 0x5B, 0x10),
    MakeGuid(0xB25DD751, 0x7C19, 0x11D3, 0x86, 0x8C, 0x00, 0x00, 0xE8, 0x4E, 0x5B, 0x10),
    MakeGuid(0x4BB1ED02, 0x5D34, 0x11D2, 0xB6, 0x12, 0x00, 0x60, 0x97, 0xD1, 0xFC, 0x31),
    MakeGuid(0x18148141, 0xA722, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
    MakeGuid(0x18148142, 0xA722, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
    MakeGuid(0xFB92DC20, 0xB314, 0x11D3, 0xA6, 0x6E, 0x00, 0xA0, 0xC9, 0x8E, 0x7B, 0x97),
    MakeGuid(0x2F3F8B80, 0x0AE1, 0x11D4, 0x91, 0x7B, 0x00, 0x90, 0x27, 0x44, 0x96, 0x1F),
    MakeGuid(0x990BECA1, 0xCDD5, 0x11D3, 0x82, 0xD2, 0x00, 0x50, 0xDA, 0x0D, 0x96, 0xCA),
    MakeGuid(0xCBC32381, 0x0989, 0x11D4, 0x98, 0xF8, 0xCF, 0xB4, 0xFC, 0xFF, 0xF8, 0x57),
    MakeGuid(0xCBC32380, 0x0989, 0x11D4, 0x98, 0xF8, 0xCF, 0xB4, 0xFC, 0xFF, 0xF8, 0x57),
};

inline uint32_t TypeOfIid(const Guid& iid) {
    for (uint32_t t = 0; t < kTypeCount; ++t) {
        if (kInterfaceIids[t] == iid) return t;
    }
    return kTypeCount;
}

// The lookup id that answers a query for ICallbackManager with the manager's own id.
const uint32_t kWellKnownManagerId = 0xA5A50000u;
const uint32_t kEventTrailerSignature = 0x5ACEFACEu;

const int32_t kS_OK = 0;
const int32_t kE_INVALIDARG = int32_t(0x80070057u);
const int32_t kE_NOINTERFACE = int32_t(0x80004002u);
const int32_t kE_OUTOFMEMORY = int32_t(0x8007000Eu);
const int32_t kE_NOTFOUND = int32_t(0x80070002u);  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
const int32_t kE_ABORTED = int32_t(0x800703E3u);   // HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED)
const int32_t kE_BUSY = int32_t(0x800700AAu);      // HRESULT_FROM_WIN32(ERROR_BUSY)
const int32_t kE_ACCESSDENIED = int32_t(0x80070005u);

}  // namespace kxdrv

#endif
