// IDrvRemote (16) and IDrvCorvel (12): byte state that round-trips, with notifications when it
// changes.
#include "method_table.h"

namespace kxdrv {
namespace {

uint32_t StateWord(const RemoteState& s) {
    return uint32_t(s.state[0]) | uint32_t(s.state[1]) << 8 | uint32_t(s.state[2]) << 16 |
           uint32_t(s.state[3]) << 24;
}

// Remote Slot3: {out address}: the state word, bytes 0 to 3 of the state.
int32_t RemoteWord(Call& call) {
    call.out.u32(4, StateWord(*StateOf<RemoteState>(*call.node)));
    return kS_OK;
}

// Remote Slot4: {N; N bytes}: byte 0 is the op, 0 read and 1 write; a write stores bytes 1 to
// N-1 from the start of the state. Answers the op and the first N-1 state bytes.
int32_t RemoteBlock(Call& call) {
    uint32_t n = call.in.u32(12);
    if (n == 0) return kS_OK;
    RemoteState* s = StateOf<RemoteState>(*call.node);
    uint8_t op = call.in.u8(16);
    if (op > 1 || n - 1 > kRemoteStateBytes) return kE_INVALIDARG;
    if (op == 1) {
        memcpy(s->state, call.in.bytes(17, n - 1), n - 1);
        ++s->changes;
        Notify(call.core, NodeIndex(call.core, call.node), KxEventRemoteState, StateWord(*s));
    }
    call.out.u8(4, op);
    call.out.bytes(5, s->state, n - 1);
    return kS_OK;
}

// Request {p1, a, a bytes, b, b bytes}: the b count sits after the a bytes.
bool MeasureCorvel(const Reader& in, uint32_t* replyLength) {
    uint64_t a = in.u32(16);
    if (!in.has(16, 4) || 20 + a + 4 > in.length()) return false;
    uint64_t b = in.u32(uint32_t(20 + a));
    if (24 + a + b != in.length()) return false;
    *replyLength = uint32_t(b + 4);
    return true;
}

// Corvel Slot3: p1 0 reads, 1 writes the a input bytes as the whole block; both answer the
// first b bytes of the block (zero beyond its length).
int32_t CorvelExchange(Call& call) {
    CorvelState* s = StateOf<CorvelState>(*call.node);
    uint32_t command = call.in.u32(12);
    uint32_t a = call.in.u32(16);
    uint32_t b = call.in.u32(20 + a);
    if (command > 1) return kE_INVALIDARG;
    if (command == 1) {
        if (a > kCorvelBlockBytes) return kE_INVALIDARG;
        memcpy(s->block, call.in.bytes(20, a), a);
        memset(s->block + a, 0, kCorvelBlockBytes - a);
        s->length = a;
        ++s->writes;
        Notify(call.core, NodeIndex(call.core, call.node), KxEventCorvelBlock, a);
    }
    call.out.bytes(4, s->block, b < kCorvelBlockBytes ? b : kCorvelBlockBytes);
    return kS_OK;
}

const MethodRow kRemoteRows[] = {
    Fixed(0, 16, 8, RemoteWord),
    Counted(1, 12, 16, 1, 4, 1, RemoteBlock),
};
const MethodRow kCorvelRows[] = {Measured(0, MeasureCorvel, CorvelExchange)};

}  // namespace

const InterfaceTable kDrvRemoteTable =
    Table(KxTypeRemote, Addressing::Primary, kRemoteRows, sizeof(RemoteState));
const InterfaceTable kDrvCorvelTable =
    Table(KxTypeCorvel, Addressing::Primary, kCorvelRows, sizeof(CorvelState));

}  // namespace kxdrv
