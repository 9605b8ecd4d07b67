// The substitute driver's request handling: a sequence of requests on every interface and
// method (lengths right or wrong, counts in range or not, any object id, the in and out buffers
// apart or one buffer), through the host's handle or client handles of a few processes that
// open, clean up and close meanwhile, held fetches and their cancels, failing every held fetch,
// the activity source and its timer, with host allocations that fail where the input says. The host
// checks what the core promises it: the lock is never taken twice nor held across a completion or a
// timer change, each held request completes exactly once, every reply stays inside its buffer
// and starts with an hr, every event block is whole, and the held-fetch count is what the host
// sees. Buffers are heap blocks of their exact lengths.
#include <stdlib.h>

#include <memory>
#include <vector>

#include "core.h"
#include "core_state.h"
#include "interfaces.h"
#include "method_table.h"
#include "harness/fuzz_check.h"
#include "harness/fuzz_input.h"
#include "support/wire_bytes.h"

using namespace kxdrv;
using kxfuzz::FuzzInput;
using kxtest::Bytes;

namespace {

constexpr uint32_t kMaxOperations = 64;
// Every WireIface in ascending order, as the seed inputs' wire indexes count them.
#define KX_LISTED_WIRE(stem, type, wire, ...) wire,
constexpr uint32_t kListedWires[] = {KxWireRemoteUnknown, KxWireRoot,
                                     KX_INTERFACE_LIST(KX_LISTED_WIRE)};
#undef KX_LISTED_WIRE
constexpr uint32_t kWireCount = sizeof kListedWires / sizeof *kListedWires;
// Every InterfaceType of an interface, IUnknown's first.
#define KX_LISTED_TYPE(stem, type, ...) type,
constexpr uint32_t kListedTypes[] = {KxTypeUnknown, KX_INTERFACE_LIST(KX_LISTED_TYPE)};
#undef KX_LISTED_TYPE
constexpr uint32_t kTypeCount = sizeof kListedTypes / sizeof *kListedTypes;
struct Wires {
    uint32_t codes[kWireCount];
};
constexpr Wires Ascending() {
    Wires w{};
    for (uint32_t i = 0; i < kWireCount; ++i) {
        uint32_t at = i;
        while (at > 0 && w.codes[at - 1] > kListedWires[i]) {
            w.codes[at] = w.codes[at - 1];
            --at;
        }
        w.codes[at] = kListedWires[i];
    }
    return w;
}
constexpr Wires kWires = Ascending();

// One request the core answered Pending: its buffers live until it completes.
struct HeldRequest {
    std::unique_ptr<uint8_t[]> in;
    std::unique_ptr<uint8_t[]> out;  // null when in and out are one buffer
    const uint8_t* reply = nullptr;
    uint32_t outLength = 0;
    bool fetch = false;
    uint32_t fetchCapacity = 0;
    bool pending = true;
};

// What a finished request's reply must be: inside its buffer and led by an hr; a fetch's block
// whole records within the capacity asked for, closed by the trailer.
void CheckOutcome(const HeldRequest& r, const Outcome& outcome) {
    KX_FUZZ_CHECK(outcome.status != Status::Pending);
    if (outcome.status != Status::Done) return;
    KX_FUZZ_CHECK(outcome.written >= 4 && outcome.written <= r.outLength);
    const Reader reply(r.reply, outcome.written);
    if (!r.fetch || int32_t(reply.u32(0)) < 0) return;
    const uint32_t count = reply.u32(4);
    const uint32_t size = reply.u32(8);
    KX_FUZZ_CHECK(size <= r.fetchCapacity && outcome.written == 12 + size);
    KX_FUZZ_CHECK(size == count * kEventRecordBytes + kEventTrailerBytes);
    KX_FUZZ_CHECK(reply.u32(12 + size - 8) == KX_EVENT_SIGNATURE);
}

class DriverRun {
  public:
    DriverRun(const uint8_t* data, size_t size) : in_(data, size) {}

    void Go() {
        const uint8_t setup = in_.U8();
        failAt_ = setup % 8;  // an allocation of the core's creation fails
        refuseLock_ = setup % 64 == 63;
        const CoreHost host{this,  &Alloc,  &Free,     &CreateLock, &DestroyLock,
                            &Lock, &Unlock, &Complete, &SetTimer};
        core_ = CreateCore(&host);
        if (!core_) return;
        // Most runs start with every object handed out once, as a client that has walked the
        // adapter holds them, so that requests find live ids of every interface at once; many
        // also with the manager started and a few registrations, so that events flow.
        if (setup & 0x80) {
            for (uint32_t node = 0; node < core_->nodeCount; ++node) {
                HandOut(*core_, *core_->hostHandle->process, node, kPrimarySlot);
            }
        }
        if (setup & 0x40) StartAndRegister();
        for (uint32_t i = 0; i < kMaxOperations && !in_.empty(); ++i) Operate();
        DestroyCore(core_);
        for (const auto& held : held_) KX_FUZZ_CHECK(!held->pending);
    }

  private:
    static DriverRun& Of(void* context) { return *static_cast<DriverRun*>(context); }

    static void* Alloc(void* context, uint32_t bytes) {
        DriverRun& run = Of(context);
        if (run.failAt_ && --run.failAt_ == 0) return nullptr;
        return calloc(1, bytes ? bytes : 1);
    }
    static void Free(void*, void* block) { free(block); }
    static void* CreateLock(void* context) {
        return Of(context).refuseLock_ ? nullptr : &Of(context).locked_;
    }
    static void DestroyLock(void* context, void* lock) {
        KX_FUZZ_CHECK(lock == &Of(context).locked_ && !Of(context).locked_);
    }
    static void Lock(void* context, void*) {
        KX_FUZZ_CHECK(!Of(context).locked_);  // the core asks for no more than a plain lock
        Of(context).locked_ = true;
    }
    static void Unlock(void* context, void*) {
        KX_FUZZ_CHECK(Of(context).locked_);
        Of(context).locked_ = false;
    }
    static void Complete(void* context, void* hostRequest, Outcome outcome) {
        KX_FUZZ_CHECK(!Of(context).locked_);
        auto* held = static_cast<HeldRequest*>(hostRequest);
        KX_FUZZ_CHECK(held->pending);
        CheckOutcome(*held, outcome);
        held->pending = false;
    }
    static void SetTimer(void* context, uint32_t) { KX_FUZZ_CHECK(!Of(context).locked_); }

    uint32_t Pending() const {
        uint32_t count = 0;
        for (const auto& held : held_) count += held->pending;
        return count;
    }

    // An object id: none, the lookup id, the manager's, a live one, or any.
    uint32_t ChooseId() {
        switch (in_.U8() % 8) {
            case 0:
                return 0;
            case 1:
                return KX_MANAGER_LOOKUP_ID;
            case 2:
                return CallbackManagerId(core_);
            case 7:
                return in_.U32();
            default: {
                IdInfo ids[64];
                const uint32_t live = Snapshot(core_, ids, 64);
                const uint32_t shown = live < 64 ? live : 64;
                return shown ? ids[in_.Below(shown)].id : 0;
            }
        }
    }

    void Operate() {
        const uint8_t op = in_.U8();
        failAt_ = (op & 0x80) ? 1 + in_.Below(4) : 0;
        switch (op % 16) {
            case 10:
                if (!held_.empty()) Cancel(core_, held_[in_.Below(uint32_t(held_.size()))].get());
                break;
            case 11:
                FailHeldFetches(core_);
                break;
            case 12:
                SetActivityRate(core_, in_.Flag() ? in_.U32() : in_.Below(5000), ChooseId());
                break;
            case 13:
                EmitActivity(core_, in_.Below(16) == 0 ? in_.U32() : in_.Below(64), ChooseId());
                break;
            case 14:
                OnActivityTimer(core_);
                break;
            case 15:
                ChangeOwners();
                break;
            default:
                Send();
                break;
        }
        failAt_ = 0;
        KX_FUZZ_CHECK(GetCounters(core_).heldFetches == Pending());
    }

    // A client handle of one of three processes opens, or one is cleaned up or closed.
    void ChangeOwners() {
        const uint32_t choice = in_.U8() % 4;
        if (choice == 0 || owners_.empty()) {
            Owner* owner = OpenOwner(core_, 1 + in_.Below(3));
            if (owner) owners_.push_back(owner);
            return;
        }
        const uint32_t at = in_.Below(uint32_t(owners_.size()));
        if (choice == 1) {
            CleanupOwner(core_, owners_[at]);
            return;
        }
        CloseOwner(core_, owners_[at]);
        owners_.erase(owners_.begin() + at);
    }

    // The host's own handle, or a client's (perhaps one already cleaned up).
    Owner* ChooseOwner() {
        if (owners_.empty() || in_.Flag()) return nullptr;
        return owners_[in_.Below(uint32_t(owners_.size()))];
    }

    // A request whose header, and mostly its length, fit a row of the tables.
    void Send() {
        const uint32_t shape = in_.U8();
        const uint32_t wire = shape & 0x80 ? in_.U32() : kWires.codes[in_.Below(kWireCount)];
        const InterfaceTable* table = FindTable(wire);
        const MethodRow* row =
            table && (shape & 0x40) == 0 ? &table->rows[in_.Below(table->rowCount)] : nullptr;
        const uint32_t method = row ? row->method : in_.Below(64);
        const uint32_t objectId = ChooseId();

        const uint32_t range = in_.U8();
        uint32_t count = range < 16 ? in_.U32() : in_.Below(range < 64 ? 2048 : 70);
        uint32_t inLength = in_.Below(2048);
        uint32_t outLength = in_.Below(2048);
        if (row && !row->measure && (shape & 0x20) == 0) {
            const uint64_t n = row->requestUnit ? count : 0;
            inLength = uint32_t(row->requestBase + n * row->requestUnit);
            outLength = uint32_t(row->replyBase + n * row->replyUnit);
            if (inLength > (1u << 16) || outLength > (1u << 16)) {
                inLength = in_.Below(2048);
                outLength = in_.Below(2048);
            }
        }
        if (shape & 0x10) outLength = in_.Below(8);

        auto held = std::make_unique<HeldRequest>();
        const bool shared = shape & 0x08;  // METHOD_BUFFERED: one buffer both ways
        const uint32_t inBytes = shared && outLength > inLength ? outLength : inLength;
        held->in.reset(new uint8_t[inBytes ? inBytes : 1]);
        uint8_t* request = held->in.get();
        in_.Fill(request, inBytes);
        Writer header(request, inLength);
        header.u32(0, wire);
        header.u32(4, method);
        header.u32(8, objectId);
        if (row && row->requestUnit) header.u32(row->countOffset, count);
        // Requests that open with an IID mostly name one the driver knows.
        if (shape & 0x04) header.bytes(12, IidOfType(kListedTypes[in_.Below(kTypeCount)]).bytes, 16);
        uint8_t* reply = request;
        if (!shared) {
            held->out.reset(new uint8_t[outLength ? outLength : 1]);
            reply = held->out.get();
        }
        Submit(std::move(held), (shape & 0x02) ? in_.U32() : IOCTL_PROXY_CALL, inLength, reply,
               outLength);
    }

    void Submit(std::unique_ptr<HeldRequest> held, uint32_t code, uint32_t inLength, uint8_t* reply,
                uint32_t outLength) {
        const Reader request(held->in.get(), inLength);
        held->reply = reply;
        held->outLength = outLength;
        held->fetch = request.u32(0) == KxWireCallbackManager && request.u32(4) == 3;
        held->fetchCapacity = request.u32(16);
        const Outcome outcome =
            Process(core_, Request{code, inLength ? held->in.get() : nullptr, inLength, reply,
                                   outLength, held.get(), ChooseOwner()});
        if (outcome.status == Status::Pending) {
            held_.push_back(std::move(held));
        } else {
            CheckOutcome(*held, outcome);
        }
    }

    // A well-formed request of the harness's own, as a client that knows the protocol sends.
    void SubmitOwn(const Bytes& bytes, uint32_t outLength) {
        auto held = std::make_unique<HeldRequest>();
        held->in.reset(new uint8_t[bytes.size()]);
        memcpy(held->in.get(), bytes.vector().data(), bytes.size());
        held->out.reset(new uint8_t[outLength]);
        uint8_t* reply = held->out.get();
        Submit(std::move(held), IOCTL_PROXY_CALL, uint32_t(bytes.size()), reply, outLength);
    }

    // The manager started and registrations on a few live objects, so that events flow.
    void StartAndRegister() {
        const uint32_t manager = CallbackManagerId(core_);
        SubmitOwn(Bytes().U32(KxWireCallbackManager).U32(5).U32(manager), 8);
        IdInfo ids[64];
        const uint32_t live = Snapshot(core_, ids, 64);
        const uint32_t shown = live < 64 ? live : 64;
        for (uint32_t cookie = 1, n = in_.Below(7); shown && cookie <= n; ++cookie) {
            const IdInfo& source = ids[in_.Below(shown)];
            SubmitOwn(Bytes()
                          .U32(KxWireCallbackManager)
                          .U32(0)
                          .U32(manager)
                          .Raw(IidOfType(source.interfaceType).bytes, 16)
                          .U32(0)
                          .U32(source.id)
                          .U32(cookie)
                          .U32(0),
                      8);
        }
    }

    FuzzInput in_;
    Core* core_ = nullptr;
    uint32_t failAt_ = 0;
    bool refuseLock_ = false;
    bool locked_ = false;
    std::vector<std::unique_ptr<HeldRequest>> held_;
    std::vector<Owner*> owners_;  // open client handles; DestroyCore frees those left
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DriverRun run(data, size);
    run.Go();
    return 0;
}
