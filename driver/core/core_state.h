// The core's private state and the internal operations its units share. Everything here runs
// with the core lock held unless it says otherwise.
#ifndef KXDRIVER_CORE_CORE_STATE_H
#define KXDRIVER_CORE_CORE_STATE_H

#include <stdint.h>

#include "codes.h"
#include "core.h"
#include "model.h"
#include "wire.h"

namespace kxdrv {

struct Registration {
    Registration* next;
    uint32_t id;
    uint32_t cookie;
    uint32_t node;  // the source object's node: registrations outlive the source's ids
    uint32_t clientValue;
};

struct Event {
    Event* next;
    uint32_t registrationId;
    uint32_t cookie;
    uint32_t what;
    uint32_t detail;
};

struct HeldFetch {
    HeldFetch* next;
    void* hostRequest;
    uint8_t* out;
    uint32_t outLength;
    uint32_t capacity;
    Outcome outcome;  // filled when it leaves the held list
};

const uint32_t kMaxQueuedEvents = 65536;
const uint32_t kMaxRegistrations = 4096;
const uint32_t kEventRecordBytes = 16;  // L = 4: 8 payload bytes
const uint32_t kEventTrailerBytes = 12;

// What changed, the first payload word of an event.
enum EventWhat : uint32_t {
    kEventLineControl = 1,
    kEventLineReset = 2,
    kEventLineRoute = 3,
    kEventRemoteState = 0x10,
    kEventCorvelBlock = 0x20,
    kEventActivity = 0xAC,
};

class Core {
  public:
    CoreHost host;
    void* lock;

    Node* nodes;
    uint32_t nodeCount;
    uint32_t nextSerial;
    uint32_t managerNode;
    uint32_t adapterNode;

    bool started;
    Registration* registrations;
    uint32_t nextRegistrationId;
    Event* queueHead;
    Event* queueTail;
    HeldFetch* heldHead;
    HeldFetch* heldTail;
    HeldFetch* finished;  // to complete once the lock is given back
    Counters counters;

    uint32_t activityRate;
    uint32_t activityTarget;  // node index, or kNoNode for every registration
    uint32_t activitySequence;
    uint32_t activityCarry;  // thousandths of an event carried to the next tick
    uint32_t timerPeriod;
    bool timerChanged;

    void* Alloc(uint32_t bytes) { return host.alloc(host.context, bytes); }
    void Free(void* block) {
        if (block) host.free(host.context, block);
    }
};

// objects.cpp
Node* FindId(Core& core, uint32_t id, uint32_t* slot);
uint32_t HandOut(Core& core, uint32_t node, uint32_t slot);  // 0 when no reference can be added
uint32_t SlotType(const Node& node, uint32_t slot);
// What a listing shows of the live id in `slot` of the node at `nodeIndex`.
IdInfo IdInfoOf(const Node& node, uint32_t slot, uint32_t nodeIndex);
uint32_t FindChild(const Core& core, uint32_t parent, uint32_t kind, uint32_t ordinal);
uint32_t CountChildren(const Core& core, uint32_t parent, uint32_t kind);
uint32_t NodeIndex(const Core& core, const Node* node);
// Calls visit(index, IdInfo) for every live id in node order, index counting from 0; answers how
// many ids are live.
template <typename Visit>
uint32_t ForEachId(const Core& core, Visit visit) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < core.nodeCount; ++i) {
        const Node& n = core.nodes[i];
        for (uint32_t slot = 0; slot < 2; ++slot) {
            if (!n.ids[slot].id) continue;
            visit(count++, IdInfoOf(n, slot, i));
        }
    }
    return count;
}
// The node of `id` when it is a live id of `kind`'s primary interface whose node descends from
// `ancestor` (kNoNode: anywhere); else null.
Node* FindTyped(Core& core, uint32_t id, uint32_t kind, uint32_t ancestor);
// The node and id slot a query on `index` for interface `type` answers: the object's own two
// interfaces, and for a device the objects it is made of. False: no such interface.
bool QueryTarget(const Core& core, uint32_t index, uint32_t type, uint32_t* target, uint32_t* slot);
bool BuildModel(Core& core);
void FreeModel(Core& core);

// callbacks.cpp
void Notify(Core& core, uint32_t node, uint32_t what, uint32_t detail);
void DeliverEvents(Core& core);
void FailAllHeld(Core& core);
void FreeCallbackState(Core& core);
// `target` is an object id (0: every registration).
int32_t SetActivityLocked(Core& core, uint32_t rate, uint32_t target);
int32_t EmitActivityLocked(Core& core, uint32_t ticks, uint32_t target);
void EmitTicks(Core& core, uint32_t ticks, uint32_t node);

template <typename T>
T* StateOf(Node& node) {
    return static_cast<T*>(node.state);
}

}  // namespace kxdrv

#endif
