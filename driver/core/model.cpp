/*
 * Writes the power-on values into a node's state block, choosing the block's type by the node's
 * kind. BuildModel runs it once per node, right after allocating the block, and kinds without a
 * case keep their contents as allocated. Fields not set here rely on the host allocator handing
 * out zeroed memory.
 */
#include "model.h"

#include <string.h>

#include "codes.h"

namespace kxdrv {
namespace {

const char* const kChannelNames[] = {"Main Out", "Monitor"};

}  // namespace

void InitState(Node& node) {
    switch (node.kind) {
        case KxTypeDevice:
            static_cast<DeviceState*>(node.state)->serial = kDeviceSerialBase + node.ordinal;
            break;
        case KxTypeFeatureSet: {
            FeatureSetState* s = static_cast<FeatureSetState*>(node.state);
            for (uint32_t f = 0; f < kFeatureCount; ++f) {
                // Four bytes count as valid although two are written; the rest come from the
                // zeroed block, so feature 3 starts as 03 FE 00 00.
                s->length[f] = 4;
                s->data[f][0] = uint8_t(f);
                s->data[f][1] = 0xFE;
            }
            break;
        }
        case KxTypeBMixer: {
            MixerState* s = static_cast<MixerState*>(node.state);
            s->master[0] = 0xFFFF;  // master volume
            break;
        }
        case KxTypeBMixerLine: {
            MixerLineState* s = static_cast<MixerLineState*>(node.state);
            for (uint32_t c = 0; c < kLineControls; ++c) s->control[c][0] = 0x8000;
            s->routeGain = 0x10000;
            break;
        }
        case KxTypeChannelMgr: {
            ChannelMgrState* s = static_cast<ChannelMgrState*>(node.state);
            s->sampleRate = 48000;
            s->bufferFrames = 256;
            break;
        }
        case KxTypeChannel: {
            ChannelState* s = static_cast<ChannelState*>(node.state);
            s->rate = 48000;
            s->bits = 24;
            s->channels = 2;
            s->volume = 0xFFFF;
            const char* name = kChannelNames[node.ordinal % 2];
            // The terminator is not copied: the string ends because the block was zeroed, so a
            // name must stay below 32 characters.
            memcpy(s->name, name, strlen(name));
            break;
        }
        default:
            break;
    }
}

}  // namespace kxdrv
