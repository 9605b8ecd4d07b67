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

struct ProcessOwner;

// A client handle. Registrations, held fetches and the events of those registrations are its.
struct Owner {
    Owner* next;  // the core's handles, in the order they were opened
    ProcessOwner* process;
    uint32_t number;
    bool cleaned;  // its cleanup has run: it holds nothing and requests through it fail
    uint32_t registrations;
    uint32_t heldFetches;
    uint32_t eventsQueued;
    uint32_t eventsDelivered;
    uint32_t eventsDropped;
    uint32_t eventsDiscarded;
};

struct Registration {
    Registration* next;
    Owner* handle;
    uint32_t id;
    uint32_t cookie;
    uint32_t node;  // the source object's node: registrations outlive the source's ids
    uint32_t clientValue;
};

struct Event {
    Event* next;
    Owner* handle;  // its registration's
    uint32_t registrationId;
    uint32_t cookie;
    uint32_t what;
    uint32_t detail;
};

struct HeldFetch {
    HeldFetch* next;
    Owner* handle;
    void* hostRequest;
    uint8_t* out;
    uint32_t outLength;
    uint32_t capacity;
    Outcome outcome;  // filled when it leaves the held list
};

// An activity source: ticks at a rate, or emitted at once, to the registrations of one object
// or of all.
struct ActivitySource {
    uint32_t rate;
    uint32_t target;    // node index, or kNoNode for every registration
    uint32_t sequence;  // of its last tick
    uint32_t carry;     // thousandths of an event carried to the next tick
    uint32_t period;    // microseconds between its ticks; 0: no rate
    uint32_t elapsed;   // microseconds of timer ticks since its last tick
};

// The handles of one process share its references, its activity source, its event queue and
// whether its fetches are started: a process fetches its registrations' events through any of
// its handles.
struct ProcessOwner {
    ProcessOwner* next;
    uint32_t number;
    uint32_t systemId;
    uint32_t handles;  // not cleaned up yet
    uint32_t records;  // Owner records not closed yet
    bool host;         // the host's own: its activity reaches every registration; never listed
    bool started;
    uint32_t references;  // the sum of `refs`
    uint32_t* refs;       // references it holds, per node and id slot
    Event* queueHead;
    Event* queueTail;
    uint32_t eventsPending;
    HeldFetch* heldHead;
    HeldFetch* heldTail;
    ActivitySource activity;
};

const uint32_t kMaxQueuedEvents = 65536;
const uint32_t kMaxRegistrations = 4096;
const uint32_t kEventRecordBytes = 16;  // L = 4: 8 payload bytes
const uint32_t kEventTrailerBytes = 12;

class Core {
  public:
    CoreHost host;
    void* lock;

    Node* nodes;
    uint32_t nodeCount;
    uint32_t nextSerial;
    uint32_t managerNode;
    uint32_t adapterNode;

    Registration* registrations;
    uint32_t nextRegistrationId;
    ProcessOwner* processes;  // in the order they first opened, the host's first
    Owner* handles;
    Owner* hostHandle;  // what requests with no owner come through
    uint32_t nextOwnerNumber;
    HeldFetch* finished;  // to complete once the lock is given back
    Counters counters;
    Reclaimed reclaimed;

    uint32_t timerPeriod;
    bool timerChanged;

    void* Alloc(uint32_t bytes) { return host.alloc(host.context, bytes); }
    void Free(void* block) {
        if (block) host.free(host.context, block);
    }
};

// Holds the core lock for a scope.
class Locked {
  public:
    explicit Locked(Core& core) : core_(core) { core_.host.lock(core_.host.context, core_.lock); }
    ~Locked() { core_.host.unlock(core_.host.context, core_.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    Core& core_;
};

// core.cpp: completions and timer changes wait until the lock is given back, as the host may
// block or re-enter the core from them. Called without the lock.
void RunDeferred(Core& core);

// objects.cpp
Node* FindId(Core& core, uint32_t id, uint32_t* slot);
// Adds one reference of `process` to the id; 0 when no reference can be added.
uint32_t HandOut(Core& core, ProcessOwner& process, uint32_t node, uint32_t slot);
// Counts one reference more or less on the id in `slot` of `node` for `process`; false, with
// nothing changed, when it holds none to take back (or too many to add one).
bool ChangeReference(Core& core, ProcessOwner& process, Node& node, uint32_t slot, bool add);
// Gives back every reference the process holds; answers how many.
uint32_t GiveBackReferences(Core& core, ProcessOwner& process);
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

// owners.cpp
// The host's own handle and process, made with the core; false without memory.
bool OpenHostOwner(Core& core);
void FreeOwners(Core& core);
// The handle a request came through (the host's when it names none).
Owner& OwnerOf(Core& core, const Request& request);

// events.cpp: the per-process queues and their delivery into fetches.
void Queue(Core& core, const Registration& reg, uint32_t what, uint32_t detail);
// Hands queued events to held fetches, in every process.
void DeliverEvents(Core& core);
// Writes {hr, count, size, block} for as many of the process's queued events as fit; answers
// bytes written.
uint32_t FillBlock(Core& core, ProcessOwner& process, uint8_t* out, uint32_t outLength,
                   uint32_t capacity);
void DiscardEvents(Core& core, ProcessOwner& process, uint32_t registrationId);
void FreeQueue(Core& core, ProcessOwner& process);

// held_fetches.cpp
void HoldFetch(Core& core, Owner& handle, HeldFetch* fetch);
// Fails the held fetches of `process` (every process: null) that came through `handle` (any:
// null), ERROR_OPERATION_ABORTED; answers how many.
uint32_t FailHeld(Core& core, ProcessOwner* process, const Owner* handle);
void FailAllHeld(Core& core);

// callbacks.cpp
void Notify(Core& core, uint32_t node, uint32_t what, uint32_t detail);
// Ends a registration: its undelivered events are discarded.
void EndRegistration(Core& core, Registration** link);
void FreeRegistrations(Core& core);

// activity.cpp. `target` is an object id (0: every registration of the source's reach).
int32_t SetActivityLocked(Core& core, ProcessOwner& process, uint32_t rate, uint32_t target);
int32_t EmitActivityLocked(Core& core, ProcessOwner& process, uint32_t ticks, uint32_t target);

template <typename T>
T* StateOf(Node& node) {
    return static_cast<T*>(node.state);
}

}  // namespace kxdrv

#endif
