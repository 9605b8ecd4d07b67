// IDrvChannelMgr (160) and IDrvChannel (161): named playback channels with a format, a
// volume and a position that counts the bytes written to them.
#include "method_table.h"

namespace kxdrv {
namespace {

ChannelState& Channel(Call& call) {
    return *StateOf<ChannelState>(*call.node);
}

// Slot3: {32-byte name; u8 index; out address}: the channel of that name, or with an empty
// name the channel of that index. Answers the record with both filled in, and the channel.
int32_t OpenChannel(Call& call) {
    const uint8_t* name = call.in.bytes(12, 32);
    uint32_t self = NodeIndex(call.core, call.node);
    uint32_t found = kNoNode;
    if (name[0] == 0) {
        found = FindChild(call.core, self, KxTypeChannel, call.in.u8(44));
    } else {
        for (uint32_t i = 0; i < kChannelsPerManager && found == kNoNode; ++i) {
            uint32_t c = FindChild(call.core, self, KxTypeChannel, i);
            if (memcmp(StateOf<ChannelState>(call.core.nodes[c])->name, name, 32) == 0) found = c;
        }
    }
    if (found == kNoNode) return kE_NOTFOUND;
    const Node& channel = call.core.nodes[found];
    call.out.bytes(4, StateOf<ChannelState>(call.core.nodes[found])->name, 32);
    call.out.u8(36, uint8_t(channel.ordinal));
    return YieldNode(call, found, kPrimarySlot, 37);
}

// Slot4: {op; 12 u32}: op 1 sets sample rate and buffer frames from words 2 and 3 and the
// user words 4 to 12; answers {op, channel count, rate, frames, user words}.
int32_t ManagerConfig(Call& call) {
    ChannelMgrState* s = StateOf<ChannelMgrState>(*call.node);
    uint32_t op = call.in.u32(12);
    if (op > 1) return kE_INVALIDARG;
    if (op == 1) {
        uint32_t rate = call.in.u32(20);
        uint32_t frames = call.in.u32(24);
        if (rate == 0 || frames == 0) return kE_INVALIDARG;
        s->sampleRate = rate;
        s->bufferFrames = frames;
        ReadWords(call, 28, s->user, 9);
    }
    const uint32_t head[] = {
        op, CountChildren(call.core, NodeIndex(call.core, call.node), KxTypeChannel), s->sampleRate,
        s->bufferFrames};
    WriteWords(call, 4, head, 4);
    WriteWords(call, 20, s->user, 9);
    return kS_OK;
}

void WriteFormat(Call& call) {
    call.out.u32(4, Channel(call).rate);
    call.out.u32(8, Channel(call).bits);
    call.out.u8(12, Channel(call).channels);
}

// Slot3: the format {rate, bits, u8 channels}; what was sent is ignored.
int32_t GetFormat(Call& call) {
    WriteFormat(call);
    return kS_OK;
}

// Slot4: sets the format; rate 8000 to 192000, bits 8, 16, 24 or 32, 1 to 8 channels.
int32_t SetFormat(Call& call) {
    uint32_t rate = call.in.u32(12);
    uint32_t bits = call.in.u32(16);
    uint8_t channels = call.in.u8(20);
    bool ok = rate >= 8000 && rate <= 192000 && bits % 8 == 0 && bits >= 8 && bits <= 32 &&
              channels >= 1 && channels <= 8;
    if (ok) {
        Channel(call).rate = rate;
        Channel(call).bits = bits;
        Channel(call).channels = channels;
    }
    WriteFormat(call);
    return ok ? kS_OK : kE_INVALIDARG;
}

int32_t SetVolume(Call& call) {
    uint32_t volume = call.in.u32(12);
    if (volume > 0xFFFF) return kE_INVALIDARG;
    Channel(call).volume = volume;
    return kS_OK;
}

// Slot6: the position in frames; the value sent is ignored.
int32_t Position(Call& call) {
    const ChannelState& s = Channel(call);
    uint32_t frameBytes = s.bits / 8 * s.channels;
    call.out.u32(4, frameBytes ? s.bytesWritten / frameBytes : 0);
    return kS_OK;
}

// Slot7: 4096 bytes of samples; counted while running, the peak byte kept.
int32_t WriteSamples(Call& call) {
    ChannelState& s = Channel(call);
    if (!s.running) return kE_BUSY;
    const uint8_t* data = call.in.bytes(12, kChannelBlockBytes);
    for (uint32_t i = 0; i < kChannelBlockBytes; ++i) {
        if (data[i] > s.peak) s.peak = data[i];
    }
    s.bytesWritten += kChannelBlockBytes;
    return kS_OK;
}

template <uint32_t kRunning>
int32_t Run(Call& call) {
    Channel(call).running = kRunning;
    return kS_OK;
}

int32_t Reset(Call& call) {
    Channel(call).bytesWritten = 0;
    Channel(call).peak = 0;
    return kS_OK;
}

const MethodRow kManagerRows[] = {
    Fixed(0, 49, 41, OpenChannel),
    Fixed(1, 64, 56, ManagerConfig),
};
const MethodRow kChannelRows[] = {
    Fixed(0, 21, 13, GetFormat), Fixed(1, 21, 13, SetFormat),     Fixed(2, 16, 8, SetVolume),
    Fixed(3, 16, 8, Position),   Fixed(4, 4108, 8, WriteSamples), Fixed(5, 12, 8, Run<1>),
    Fixed(6, 12, 8, Run<0>),     Fixed(7, 12, 8, Reset),
};

}  // namespace

const InterfaceTable kDrvChannelMgrTable =
    Table(KxTypeChannelMgr, Addressing::Primary, kManagerRows, sizeof(ChannelMgrState));
const InterfaceTable kDrvChannelTable =
    Table(KxTypeChannel, Addressing::Primary, kChannelRows, sizeof(ChannelState));

}  // namespace kxdrv
