// The HRESULTs the driver answers, and GUIDs as the wire carries them. The codes it shares
// with the server come from the protocol header.
#ifndef KXDRIVER_CORE_CODES_H
#define KXDRIVER_CORE_CODES_H

#include <stdint.h>

#include <kestrix/protocol.h>

#include "wire.h"

namespace kxdrv {

constexpr Guid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t b0, uint8_t b1, uint8_t b2,
                        uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) {
    return Guid{{uint8_t(d1), uint8_t(d1 >> 8), uint8_t(d1 >> 16), uint8_t(d1 >> 24), uint8_t(d2),
                 uint8_t(d2 >> 8), uint8_t(d3), uint8_t(d3 >> 8), b0, b1, b2, b3, b4, b5, b6, b7}};
}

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
