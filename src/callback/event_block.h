// The event block a fetch delivers: count records back to back, then a 12-byte trailer
// {u16 manager id, u16, u32 0x5ACEFACE, u32}. A record is {u32 L, u32 cookie, L + 4 bytes of
// payload}. Blocks come from the driver, so every length is checked against what is left of
// the block, never added to an offset first: nothing here can wrap.
#pragma once

#include <windows.h>

#include <kestrix/protocol.h>

#include "transport/wire_buffer.h"

namespace kx {

constexpr DWORD kEventBufferBytes = 0x6000;
constexpr DWORD kEventTrailerBytes = 12;
constexpr DWORD kEventRecordBytes = 12;  // a record with L = 0
constexpr DWORD kEventPayloadOffset = 8;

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
// walk ends at the first record that would reach into the trailer.
template <class Visit>
void WalkEventRecords(const BYTE* block, DWORD size, DWORD count, Visit visit) {
    const DWORD end = size - kEventTrailerBytes;
    DWORD offset = 0;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD left = end - offset;
        if (left < kEventRecordBytes) return;
        const DWORD length = LoadU32(block + offset);
        if (length > left - kEventRecordBytes) return;
        visit(LoadU32(block + offset + 4), block + offset + kEventPayloadOffset);
        offset += kEventRecordBytes + length;
    }
}

}  // namespace kx
