#include "model.h"

#include <string.h>

#include "codes.h"

namespace kxdrv {
namespace {

struct KindInfo {
    uint32_t kind;
    uint32_t wire;
    uint32_t stateSize;
    const char* name;
};

const KindInfo kKinds[] = {
    {kTypeAdapterMgr, kWireAdapterMgr, 0, "IDrvAdapterMgr"},
    {kTypeDevice, kWireDevice, sizeof(DeviceState), "IDrvDevice"},
    {kTypeProfile, kWireProfile, sizeof(ProfileState), "IDrvProfile"},
    {kTypeMixer, kWireMixer, sizeof(MixerState), "IDrvBMixer"},
    {kTypeMixerLine, kWireMixerLine, sizeof(MixerLineState), "IDrvBMixerLine"},
    {kTypeCallbackMgr, kWireCallbackMgr, 0, "ICallbackManager"},
    {kTypeChannelMgr, kWireChannelMgr, sizeof(ChannelMgrState), "IDrvChannelMgr"},
    {kTypeChannel, kWireChannel, sizeof(ChannelState), "IDrvChannel"},
    {kTypeCorvel, kWireCorvel, sizeof(CorvelState), "IDrvCorvel"},
    {kTypeRemote, kWireRemote, sizeof(RemoteState), "IDrvRemote"},
    {kTypeFeatureSet, kWireFeatureSet, sizeof(FeatureSetState), "IDrvFeatureSet"},
    {kTypeUnitMgr, kWireUnitMgr, sizeof(UnitMgrState), "IDrvUnitMgr"},
    {kTypeUnit, kWireUnit, sizeof(UnitState), "IDrvUnit"},
};

const KindInfo* Info(uint32_t kind) {
    for (const KindInfo& k : kKinds) {
        if (k.kind == kind) return &k;
    }
    return nullptr;
}

const char* const kChannelNames[] = {"Main Out", "Monitor"};

}  // namespace

uint32_t StateSize(uint32_t kind) {
    const KindInfo* k = Info(kind);
    return k ? k->stateSize : 0;
}

const char* KindName(uint32_t kind) {
    const KindInfo* k = Info(kind);
    return k ? k->name : "?";
}

uint32_t KindWire(uint32_t kind) {
    const KindInfo* k = Info(kind);
    return k ? k->wire : 0;
}

void InitState(Node& node) {
    switch (node.kind) {
        case kTypeDevice:
            static_cast<DeviceState*>(node.state)->serial = kDeviceSerialBase + node.ordinal;
            break;
        case kTypeFeatureSet: {
            FeatureSetState* s = static_cast<FeatureSetState*>(node.state);
            for (uint32_t f = 0; f < kFeatureCount; ++f) {
                s->length[f] = 4;
                s->data[f][0] = uint8_t(f);
                s->data[f][1] = 0xFE;
            }
            break;
        }
        case kTypeMixer: {
            MixerState* s = static_cast<MixerState*>(node.state);
            s->master[0] = 0xFFFF;  // master volume
            break;
        }
        case kTypeMixerLine: {
            MixerLineState* s = static_cast<MixerLineState*>(node.state);
            for (uint32_t c = 0; c < kLineControls; ++c) s->control[c][0] = 0x8000;
            s->routeGain = 0x10000;
            break;
        }
        case kTypeChannelMgr: {
            ChannelMgrState* s = static_cast<ChannelMgrState*>(node.state);
            s->sampleRate = 48000;
            s->bufferFrames = 256;
            break;
        }
        case kTypeChannel: {
            ChannelState* s = static_cast<ChannelState*>(node.state);
            s->rate = 48000;
            s->bits = 24;
            s->channels = 2;
            s->volume = 0xFFFF;
            const char* name = kChannelNames[node.ordinal % 2];
            memcpy(s->name, name, strlen(name));
            break;
        }
        default:
            break;
    }
}

}  // namespace kxdrv
