// Drives the driver core directly with request bytes, through a host table of its own that
// records completions of held requests.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "codes.h"
#include "interfaces.h"
#include "core.h"

namespace kxdrvtest {

using Bytes = std::vector<uint8_t>;

// Builds a request as little-endian bytes: a 12-byte header of wire interface, method and object
// id, then whatever the chained calls append. Nothing is padded, so a field after a U8 sits at an
// unaligned offset.
class Req {
  public:
    Req(uint32_t wire, uint32_t method, uint32_t id) { U32(wire).U32(method).U32(id); }
    Req& U8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    Req& U32(uint32_t v) {
        // Low byte first whatever the machine's order, so 0x246 is appended as 46 02 00 00.
        for (int i = 0; i < 4; ++i) b_.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Req& Iid(const kxdrv::Guid& g) {
        b_.insert(b_.end(), g.bytes, g.bytes + 16);
        return *this;
    }
    Req& Raw(const Bytes& bytes) {
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Req& Zeros(size_t n) {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    const Bytes& bytes() const { return b_; }
    // Lets a finished chain be passed straight to Call. The reference points into this Req, so it
    // must be copied if it has to outlive a temporary builder.
    operator const Bytes&() const { return b_; }

  private:
    Bytes b_;
};

inline uint32_t U32At(const Bytes& b, size_t offset) {
    // A reply too short for the word yields a recognisable wrong value instead of a read past the
    // end: offset 4 needs at least 8 bytes.
    if (offset + 4 > b.size()) return 0xDEADBEEF;
    return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
           uint32_t(b[offset + 3]) << 24;
}

// The id's reference count; 0xFFFFFFFF when it is not live.
inline uint32_t RefsOf(kxdrv::Core* core, uint32_t id) {
    kxdrv::IdInfo ids[128];
    uint32_t n = kxdrv::Snapshot(core, ids, 128);
    // The second bound keeps the loop inside the array should the returned count exceed its 128
    // entries.
    for (uint32_t i = 0; i < n && i < 128; ++i) {
        if (ids[i].id == id) return ids[i].refCount;
    }
    return 0xFFFFFFFF;
}

struct Reply {
    kxdrv::Outcome outcome;
    Bytes bytes;  // the whole out buffer offered
    // Fits replies that lead with their result. Root, AddRef and Release put an id or count first
    // and the result at offset 4, so tests read those with u32(4).
    int32_t hr() const { return int32_t(U32At(bytes, 0)); }
    uint32_t u32(size_t offset) const { return U32At(bytes, offset); }
};

class CoreHarness {
  public:
    CoreHarness() {
        // `this` is the context that comes back as the first argument of the static callbacks
        // below; Complete and SetTimer cast it back to reach the harness.
        kxdrv::CoreHost host{this, Alloc,  Free,     CreateLock, DestroyLock,
                             Lock, Unlock, Complete, SetTimer};
        core_ = kxdrv::CreateCore(&host);
    }
    // The core goes first, while the mutex, condition and map are still alive, so a completion
    // raised during its teardown has somewhere to land.
    ~CoreHarness() { kxdrv::DestroyCore(core_); }

    kxdrv::Core* core() { return core_; }

    // One call with a reply buffer of `replyLength` bytes preset to 0xCC.
    // Requests from here on come through `owner`'s handle (null: the host's own).
    void Use(kxdrv::Owner* owner) { through_ = owner; }

    // For a request that is held, the outcome comes back as Pending while the core still has the
    // address of r.bytes. Returning the Reply keeps that heap buffer, so the caller must keep the
    // Reply until the token completes.
    Reply Call(const Bytes& request, uint32_t replyLength, void* token = nullptr) {
        Reply r;
        // The fill makes an unwritten word read as 0xCCCCCCCC, which a test expecting 0 will
        // notice.
        r.bytes.assign(replyLength, 0xCC);
        kxdrv::Request q{IOCTL_PROXY_CALL, request.data(), uint32_t(request.size()),
                         r.bytes.data(),   replyLength,    token,
                         through_};
        r.outcome = kxdrv::Process(core_, q);
        return r;
    }

    // Takes a new reference on each call. Device, Child, Line, Unit and Channel go through here,
    // so they raise the counts of the objects on their path too, which matters to tests that
    // compare counts.
    uint32_t Root() { return Call(Req(KxWireRoot, 0, 0), 8).u32(0); }
    uint32_t ManagerId() { return kxdrv::CallbackManagerId(core_); }
    // Remote QueryInterface from `id` held as `ownType`.
    Reply Query(uint32_t id, uint32_t type, uint32_t ownType = 0) {
        return Call(Req(KxWireRemoteUnknown, 0, id).Iid(kxdrv::IidOfType(type)).U32(0).U32(ownType),
                    12);
    }
    // Gives the count alone. A refusal also has 0 in that word, so a test that must tell it from a
    // last release uses Call and reads offset 4.
    uint32_t Release(uint32_t id, uint32_t type) {
        return Call(Req(KxWireRemoteUnknown, 2, id).U32(type), 8).u32(0);
    }
    uint32_t AddRef(uint32_t id, uint32_t type) {
        return Call(Req(KxWireRemoteUnknown, 1, id).U32(type), 8).u32(0);
    }
    // The device's object of `type` through IDrvDevice Slot3.
    uint32_t Device(uint32_t index = 0) {
        return Call(Req(KxWireAdapterMgr, 0, Root()).U32(index).U32(0), 8).u32(4);
    }
    uint32_t Child(uint32_t type, uint32_t device = 0) {
        return Call(Req(KxWireDevice, 0, Device(device)).Iid(kxdrv::IidOfType(type)).U32(0), 8)
            .u32(4);
    }
    uint32_t Line(uint32_t index) {
        return Call(Req(KxWireBMixer, 0, Child(KxTypeBMixer)).U32(index).U32(0), 8).u32(4);
    }
    uint32_t Unit(uint32_t index) {
        return Call(Req(KxWireUnitMgr, 2, Child(KxTypeUnitMgr)).U32(index).U32(0).U32(0), 8).u32(4);
    }
    uint32_t Channel(uint32_t index) {
        Bytes record(32, 0);
        // The request is 12 + 32 + 1 + 4 = 49 bytes. The id is the last word of the 41-byte reply,
        // at the odd offset 37.
        return Call(Req(KxWireChannelMgr, 0, Child(KxTypeChannelMgr))
                        .Raw(record)
                        .U8(uint8_t(index))
                        .U32(0),
                    41)
            .u32(37);
    }

    // Register a sink-style registration on `source` (held as `type`) with cookie `cookie`.
    Reply Register(uint32_t source, uint32_t type, uint32_t cookie, uint32_t value = 0) {
        // The word 16 is followed by sixteen bytes, twelve zeros and `value`; then come source,
        // cookie and a zero, 60 bytes in all. On success the registration's id is at offset 4 of
        // the reply.
        return Call(Req(KxWireCallbackManager, 0, ManagerId())
                        .Iid(kxdrv::IidOfType(type))
                        .U32(16)
                        .Zeros(12)
                        .U32(value)
                        .U32(source)
                        .U32(cookie)
                        .U32(0),
                    8);
    }
    Reply Manager(uint32_t method) {
        return Call(Req(KxWireCallbackManager, method, ManagerId()), 8);
    }
    Bytes FetchRequest(uint32_t capacity) {
        // The request carries as many zero bytes as it asks for: capacity 256 makes 12 + 8 + 256 =
        // 276 bytes. The return type copies them out of the temporary builder.
        return Req(KxWireCallbackManager, 3, ManagerId()).U32(0).U32(capacity).Zeros(capacity);
    }

    // Completions of held requests, by token.
    bool WaitCompleted(void* token, kxdrv::Outcome* outcome) {
        std::unique_lock<std::mutex> hold(mutex_);
        // The predicate also covers a completion that came before the wait. There is no timeout,
        // so a token that never completes hangs the test.
        done_.wait(hold, [&] { return completed_.count(token) != 0; });
        *outcome = completed_[token];
        return true;
    }
    bool Completed(void* token) {
        std::lock_guard<std::mutex> hold(mutex_);
        return completed_.count(token) != 0;
    }
    // An outcome stays recorded until it is erased here; without that, reusing a token would find
    // the earlier outcome at once.
    void Forget(void* token) {
        std::lock_guard<std::mutex> hold(mutex_);
        completed_.erase(token);
    }
    uint32_t timerPeriod() const { return timerPeriod_; }

  private:
    static void* Alloc(void*, uint32_t bytes) { return calloc(1, bytes); }
    static void Free(void*, void* p) { free(p); }
    // A std::mutex is not recursive, so the core must not take the same lock twice on one thread.
    static void* CreateLock(void*) { return new std::mutex; }
    static void DestroyLock(void*, void* l) { delete static_cast<std::mutex*>(l); }
    static void Lock(void*, void* l) { static_cast<std::mutex*>(l)->lock(); }
    static void Unlock(void*, void* l) { static_cast<std::mutex*>(l)->unlock(); }
    static void Complete(void* c, void* token, kxdrv::Outcome o) {
        CoreHarness* h = static_cast<CoreHarness*>(c);
        std::lock_guard<std::mutex> hold(h->mutex_);
        h->completed_[token] = o;
        // Wakes all waiters because they may be waiting for different tokens; each rechecks its
        // own.
        h->done_.notify_all();
    }
    static void SetTimer(void* c, uint32_t period) {
        // The period is just recorded and no timer runs, so ticks never arrive by themselves.
        // Tests read 0 as stopped.
        static_cast<CoreHarness*>(c)->timerPeriod_ = period;
    }

    kxdrv::Core* core_ = nullptr;
    kxdrv::Owner* through_ = nullptr;
    std::mutex mutex_;
    std::condition_variable done_;
    std::map<void*, kxdrv::Outcome> completed_;
    uint32_t timerPeriod_ = 0;
};

}  // namespace kxdrvtest
