// The adapter behind the interfaces: one node per adapter object, with the state its methods
// set and read back. Nodes exist for the life of the core (they are the hardware); object ids
// come and go on top of them (objects.cpp).
#ifndef KXDRIVER_CORE_MODEL_H
#define KXDRIVER_CORE_MODEL_H

#include <stdint.h>

namespace kxdrv {

const uint32_t kNoNode = 0xFFFFFFFFu;

const uint32_t kDeviceCount = 2;
const uint32_t kLinesPerMixer = 4;
const uint32_t kUnitsPerManager = 3;
const uint32_t kChannelsPerManager = 2;
const uint32_t kDeviceSerialBase = 0x4B580001u;

const uint32_t kFeatureCount = 8;
const uint32_t kFeatureBytes = 512;
const uint32_t kLineControls = 8;
const uint32_t kProfileEntries = 16;
const uint32_t kProfileBanks = 4;
const uint32_t kRemoteStateBytes = 64;
const uint32_t kCorvelBlockBytes = 4096;
const uint32_t kUnitParams = 64;
const uint32_t kUnitBytes = 64;
const uint32_t kUnitTables = 4;
const uint32_t kUnitTableLength = 64;
const uint32_t kUnitMatrix = 8;
const uint32_t kUnitBlobBytes = 4096;
const uint32_t kUnitMgrProps = 64;
const uint32_t kChannelBlockBytes = 4096;

struct IdSlot {
    uint32_t id;  // 0: not handed out
    uint32_t refs;
};

enum IdSlotIndex : uint32_t { kPrimarySlot = 0, kUnknownSlot = 1 };

struct Node {
    uint32_t kind;  // InterfaceType of the primary interface
    uint32_t parent;
    uint32_t ordinal;
    bool permanent;  // its ids never retire (the callback manager)
    IdSlot ids[2];
    void* state;
};

struct DeviceState {
    uint32_t serial;
};

struct FeatureSetState {
    uint32_t length[kFeatureCount];
    uint8_t data[kFeatureCount][kFeatureBytes];
};

struct MixerState {
    uint32_t master[9];
};

struct MixerLineState {
    uint32_t source;  // ordinal + 1 of the line routed into this one; 0: none
    uint32_t routeGain;
    uint32_t changes;
    uint32_t label[21];
    uint32_t control[kLineControls][12];
    uint32_t details[kLineControls][188];
};

struct ProfileState {
    uint32_t header[24];
    uint32_t entry[kProfileEntries][16];
    uint32_t bankUsed[kProfileBanks];
    uint32_t bank[kProfileBanks][256];
};

struct RemoteState {
    uint32_t changes;
    uint8_t state[kRemoteStateBytes];
};

struct CorvelState {
    uint32_t length;
    uint32_t writes;
    uint8_t block[kCorvelBlockBytes];
};

struct UnitMgrState {
    uint32_t active;  // ordinal of the active unit
    uint32_t props[kUnitMgrProps];
};

struct UnitState {
    uint32_t running;
    uint32_t runMode;
    uint32_t mode;
    uint32_t activeChannel;
    uint32_t muteMask;
    uint32_t flags;  // bit 0 attached, bit 1 started by the manager, bit 2 locked
    uint32_t params[kUnitParams];
    uint8_t bytes[kUnitBytes];
    uint32_t wide[32];
    uint32_t table[kUnitTables][kUnitTableLength];
    uint32_t matrix[kUnitMatrix][kUnitMatrix];
    uint8_t key[16];
    uint32_t blobLength;
    uint8_t blob[kUnitBlobBytes];
};

struct ChannelMgrState {
    uint32_t sampleRate;
    uint32_t bufferFrames;
    uint32_t user[9];
};

struct ChannelState {
    uint32_t rate;
    uint32_t bits;
    uint8_t channels;
    uint32_t volume;
    uint32_t running;
    uint32_t bytesWritten;
    uint32_t peak;
    char name[32];
};

// Defaults of a freshly powered adapter object.
void InitState(Node& node);

}  // namespace kxdrv

#endif
