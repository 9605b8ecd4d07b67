// The worker's test and walk of a fetched event block, on blocks of any shape: the block sits
// in a heap buffer of exactly its capacity, so a read outside it is caught, and every record
// the walk hands out must lie whole before the trailer. A payload shorter than the two words a
// sink reads comes as a copy of its record, zeros after the payload. The walk must also go as
// far as the block allows: it may stop early only where the next record would not fit.
#include <string.h>

#include <memory>

#include "callback/event_block.h"
#include "harness/fuzz_check.h"
#include "harness/fuzz_input.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kxfuzz::FuzzInput in(data, size);
    const WORD managerId = in.U16();
    const DWORD count = in.U32();
    const DWORD blockSize = in.U32();  // what the reply names; may pass the capacity
    const DWORD capacity = in.Below(kEventBufferBytes + 1);
    std::unique_ptr<BYTE[]> buffer(new BYTE[capacity ? capacity : 1]);
    BYTE* block = buffer.get();
    in.Fill(block, capacity);

    if (!IsAcceptedBlock(block, blockSize, capacity, managerId)) return 0;
    KX_FUZZ_CHECK(blockSize >= kEventTrailerBytes && blockSize <= capacity);
    const BYTE* trailer = block + blockSize - kEventTrailerBytes;
    KX_FUZZ_CHECK(LoadU32(trailer + 4) == KX_EVENT_SIGNATURE);

    const BYTE* next = block;  // where the next record must start
    DWORD visited = 0;
    WalkEventRecords(block, blockSize, count, [&](DWORD cookie, const BYTE* payload) {
        const BYTE* record = next;
        const DWORD length = LoadU32(record);
        KX_FUZZ_CHECK(LoadU32(record + 4) == cookie);
        KX_FUZZ_CHECK(length <= DWORD(trailer - record) - kEventRecordBytes);
        const DWORD payloadBytes = kEventRecordBytes - kEventPayloadOffset + length;
        if (payloadBytes >= kEventSinkPayloadBytes) {
            KX_FUZZ_CHECK(payload == record + kEventPayloadOffset);
        } else {
            const BYTE* copy = payload - kEventPayloadOffset;
            KX_FUZZ_CHECK(memcmp(copy, record, kEventPayloadOffset + payloadBytes) == 0);
            for (DWORD i = payloadBytes; i < kEventSinkPayloadBytes; ++i) {
                KX_FUZZ_CHECK(payload[i] == 0);
            }
        }
        next = record + kEventRecordBytes + length;
        ++visited;
    });
    KX_FUZZ_CHECK(visited <= count);
    if (visited < count) {
        const DWORD left = DWORD(trailer - next);
        KX_FUZZ_CHECK(left < kEventRecordBytes || LoadU32(next) > left - kEventRecordBytes);
    }
    return 0;
}
