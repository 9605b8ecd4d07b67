// The event block a fetch delivers: count records back to back, then a 12-byte trailer
// {u16 manager id, u16, u32 0x5ACEFACE, u32}. A record is {u32 L, u32 cookie, L + 4 bytes of
// payload}. Blocks come from the driver, so every length is checked against what is left of
// the block, never added to an offset first: nothing here can wrap. A sink reads two payload
// words: a record whose payload is shorter is handed out as a copy with zeros after its payload,
// never with a word of the next record or of the trailer.
#pragma once

#include <string.h>
#include <windows.h>

#include <kestrix/protocol.h>

#include "transport/wire_buffer.h"

namespace kx {

constexpr DWORD kEventBufferBytes = 0x6000;
constexpr DWORD kEventTrailerBytes = 12;
constexpr DWORD kEventRecordBytes = 12;  // a record with L = 0
constexpr DWORD kEventPayloadOffset = 8;
constexpr DWORD kEventSinkPayloadBytes = 8;  // the two words a sink reads

inline DWORD LoadU32(const BYTE* at) {
    return WireReader(at, 4).U32();
}

// The block is size bytes at the start of a buffer of bufferBytes.
inline bool IsAcceptedBlock(const BYTE* block, DWORD size, DWORD bufferBytes, WORD managerId) {
    if (size < kEventTrailerBytes || size > bufferBytes) return false;
    const BYTE* trailer = block + (size - kEventTrailerBytes);
    return LoadU32(trailer + 4) == KX_EVENT_SIGNATURE && WireReader(trailer, 2).U16() == managerId;
}

// visit(cookie, payload) for each of up to count records of an accepted block, in order; the
// walk ends at the first record that would reach into the trailer. The payload is the record's
// own, in place, unless it is shorter than kEventSinkPayloadBytes: then it is that of a copy of
// the record, zero-filled after the payload.
template <class Visit>
void WalkEventRecords(const BYTE* block, DWORD size, DWORD count, Visit visit) {
    const DWORD end = size - kEventTrailerBytes;
    DWORD offset = 0;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD left = end - offset;
        if (left < kEventRecordBytes) return;
        const DWORD length = LoadU32(block + offset);
        if (length > left - kEventRecordBytes) return;
        const BYTE* record = block + offset;
        if (length < kEventSinkPayloadBytes - (kEventRecordBytes - kEventPayloadOffset)) {
            BYTE padded[kEventPayloadOffset + kEventSinkPayloadBytes] = {};
            memcpy(padded, record, kEventRecordBytes + length);
            visit(LoadU32(record + 4), padded + kEventPayloadOffset);
        } else {
            visit(LoadU32(record + 4), record + kEventPayloadOffset);
        }
        offset += kEventRecordBytes + length;
    }
}

}  // namespace kx
