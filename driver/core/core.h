// The substitute adapter driver's portable core. It sees its host only through CoreHost, so the
// same code runs in-process (driver/host) and inside a kernel-mode shell. No exceptions, no RTTI,
// no out-of-line standard library, no static constructors.
#ifndef KXDRIVER_CORE_CORE_H
#define KXDRIVER_CORE_CORE_H

#include <stdint.h>

#include <kestrix/protocol.h>

namespace kxdrv {

enum class Status : uint32_t {
    Done,     // reply written; `written` bytes from the start of the out buffer
    Pending,  // held: the core calls CoreHost::complete for this request later, exactly once
    Failed,   // device-level failure: the host fails the I/O call itself with `error`
};

enum class DeviceError : uint32_t {
    None,
    UnknownCode,     // not IOCTL_PROXY_CALL
    BufferTooSmall,  // the out buffer cannot hold even an hr
    Aborted,         // a held fetch ended by stop, detach or cancel; a fetch while stopped
    Closed,          // a request through a handle whose cleanup has run
};

struct Outcome {
    Status status;
    DeviceError error;
    uint32_t written;
};

// One client handle (a file object) of one process: what it and its process were handed.
struct Owner;

// One IOCTL_PROXY_CALL. `in` and `out` may overlap (METHOD_BUFFERED shares one buffer).
// For a Pending outcome the out buffer must stay valid until `complete` has been called.
struct Request {
    uint32_t code;
    const void* in;
    uint32_t inLength;
    void* out;
    uint32_t outLength;
    void* hostRequest;  // the host's handle for this request, handed back to complete()
    Owner* owner;       // the handle it came through; null: the host itself, never cleaned up
};

// All members are mandatory except set_timer (without it the activity source has no rate mode).
// No member is called with a core lock held, except alloc, free, lock and unlock.
struct CoreHost {
    void* context;
    void* (*alloc)(void* context, uint32_t bytes);  // zero-filled; null on failure
    void (*free)(void* context, void* block);
    void* (*create_lock)(void* context);  // non-recursive is enough; null on failure
    void (*destroy_lock)(void* context, void* lock);
    void (*lock)(void* context, void* lock);
    void (*unlock)(void* context, void* lock);
    // Completes a request that Process answered with Pending; may run on another thread.
    void (*complete)(void* context, void* hostRequest, Outcome outcome);
    // 0 stops the activity timer; otherwise call OnActivityTimer every period_us microseconds.
    // Must not wait for a running OnActivityTimer.
    void (*set_timer)(void* context, uint32_t period_us);
};

struct Counters {
    uint32_t eventsQueued;     // every event put in the queue
    uint32_t eventsDelivered;  // records written into fetch replies
    uint32_t eventsPending;    // in the queue now
    uint32_t eventsDropped;    // refused: queue full or out of memory
    uint32_t eventsDiscarded;  // removed undelivered because their registration ended
    uint32_t registrations;    // live registrations
    uint32_t heldFetches;      // fetches waiting now
};

// One live object id.
struct IdInfo {
    uint32_t id;
    uint32_t interfaceType;  // InterfaceType code of the interface the id stands for
    uint32_t wireIface;      // WireIface of the object's primary interface
    uint32_t refCount;
    uint32_t node;     // index of the adapter object the id belongs to
    uint32_t ordinal;  // the object's index within its parent (device, line, unit number)
    const char* name;  // the object's kind, e.g. "IDrvBMixerLine"
};

class Core;

Core* CreateCore(const CoreHost* host);  // null when memory or a lock cannot be had
// Fails every held fetch (complete() with Aborted), stops the timer and frees everything.
void DestroyCore(Core* core);

Outcome Process(Core* core, const Request& request);

// A handle opened by the process the host knows as `processId` (handles with one id share
// their process's references and activity source). Null when memory is short.
Owner* OpenOwner(Core* core, uint32_t processId);
// The handle's last user went: its registrations and held fetches go, and with its process's
// last handle the process's references and activity source. Requests through it fail after.
void CleanupOwner(Core* core, Owner* owner);
// Frees the handle's record once no request through it can be in flight; cleans it up first if
// that has not been done.
void CloseOwner(Core* core, Owner* owner);

// Fails the held request with Aborted if it is still held; false when it was not (already
// completed or never held). An IRP cancel routine maps onto this.
bool Cancel(Core* core, void* hostRequest);
void FailHeldFetches(Core* core);

// The host's activity source: events addressed to every registration of `target` (an object id;
// 0: every registration), whichever client made it. Rate 0 stops it. Results are HRESULTs.
int32_t SetActivityRate(Core* core, uint32_t eventsPerSecond, uint32_t target);
int32_t EmitActivity(Core* core, uint32_t ticks, uint32_t target);
void OnActivityTimer(Core* core);

Counters GetCounters(Core* core);
// What the core gave back at cleanups, in all: what clients left behind.
struct Reclaimed {
    uint32_t references;
    uint32_t registrations;
    uint32_t heldFetches;
    uint32_t activitySources;
};
Reclaimed GetReclaimed(Core* core);
// Writes up to `max` entries and answers the number of live ids.
uint32_t Snapshot(Core* core, IdInfo* out, uint32_t max);
uint32_t CallbackManagerId(Core* core);

}  // namespace kxdrv

#endif
