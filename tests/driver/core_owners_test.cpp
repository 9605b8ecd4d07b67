// What each client handle and process holds: refusals of what it does not hold, cleanup that
// gives everything back, clients that see only their own activity, and the owners request.
#include <gtest/gtest.h>

#include <functional>

#include "core_harness.h"

using namespace kxdrv;
using namespace kxdrvtest;

namespace {

const uint32_t kFirstProcess = 101;
const uint32_t kSecondProcess = 202;

struct Record {
    uint32_t cookie, what, detail;
};

std::vector<Record> Records(const Reply& r) {
    std::vector<Record> records;
    for (uint32_t i = 0; i < r.u32(4); ++i) {
        records.push_back({r.u32(16 + 16 * i), r.u32(20 + 16 * i), r.u32(24 + 16 * i)});
    }
    return records;
}

// Every live id with its count, and the registrations: what a refusal must leave alone.
struct State {
    std::vector<std::pair<uint32_t, uint32_t>> refs;
    uint32_t registrations;
    bool operator==(const State& o) const {
        return refs == o.refs && registrations == o.registrations;
    }
};

// Two handles of the first process and one of the second. The first handle holds the root, the
// path to line 1, and a registration on that line, with its process's fetches started.
class DriverCoreOwners : public testing::Test {
  protected:
    void SetUp() override {
        first_ = OpenOwner(h_.core(), kFirstProcess);
        sibling_ = OpenOwner(h_.core(), kFirstProcess);
        second_ = OpenOwner(h_.core(), kSecondProcess);
        ASSERT_TRUE(first_ && sibling_ && second_);
        h_.Use(first_);
        root_ = h_.Root();
        line_ = h_.Line(1);
        ASSERT_EQ(kS_OK, h_.Manager(5).hr());
        Reply reg = h_.Register(line_, KxTypeBMixerLine, 7);
        ASSERT_EQ(kS_OK, reg.hr());
        registration_ = reg.u32(4);
    }

    State Now() {
        State s{{}, GetCounters(h_.core()).registrations};
        IdInfo ids[128];
        uint32_t n = Snapshot(h_.core(), ids, 128);
        for (uint32_t i = 0; i < n && i < 128; ++i) s.refs.push_back({ids[i].id, ids[i].refCount});
        return s;
    }
    uint32_t LiveReferences() {
        uint32_t sum = 0;
        for (const auto& [id, count] : Now().refs) sum += count;
        return sum;
    }
    Reply Unregister(uint32_t id) {
        return h_.Call(Req(KxWireCallbackManager, 1, h_.ManagerId()).U32(id), 8);
    }
    Reply Activity(uint32_t command, uint32_t value, uint32_t target = 0) {
        return h_.Call(
            Req(KxWireCallbackManager, 2, h_.ManagerId()).U32(command).U32(value).U32(target), 32);
    }
    Reply Fetch(void* token = nullptr) { return h_.Call(h_.FetchRequest(256), 12 + 256, token); }
    Reply SetControl(uint32_t line) {
        return h_.Call(Req(KxWireBMixerLine, 2, line).U32(0).Zeros(48), 8);
    }
    Reply Owners(uint32_t first, uint32_t max) {
        return h_.Call(
            Req(KxWireCallbackManager, KX_OWNERS_METHOD, h_.ManagerId()).U32(first).U32(max),
            KX_OWNERS_HEAD_BYTES + KX_OWNER_ENTRY_BYTES * max);
    }

    CoreHarness h_;
    Owner* first_ = nullptr;
    Owner* sibling_ = nullptr;  // the first process's other handle
    Owner* second_ = nullptr;
    uint32_t root_ = 0;
    uint32_t line_ = 0;
    uint32_t registration_ = 0;
};

// A request a client may not make, through the handle it comes through.
struct Refusal {
    const char* what;
    Owner* through;
    std::function<Reply()> send;
    uint32_t hrAt;  // AddRef and Release answer {0, hr}
};

TEST_F(DriverCoreOwners, AClientActsOnlyOnWhatItHolds) {
    auto release = [this](uint32_t id, uint32_t type) {
        return [this, id, type] { return h_.Call(Req(KxWireRemoteUnknown, 2, id).U32(type), 8); };
    };
    auto addRef = [this](uint32_t id, uint32_t type) {
        return [this, id, type] { return h_.Call(Req(KxWireRemoteUnknown, 1, id).U32(type), 8); };
    };
    auto unregister = [this](uint32_t id) { return [this, id] { return Unregister(id); }; };
    const Refusal cases[] = {
        {"another process releases the root", second_, release(root_, KxTypeAdapterMgr), 4},
        {"another process releases the line as IUnknown", second_, release(line_, KxTypeUnknown),
         4},
        {"another process adds a reference to the root", second_, addRef(root_, KxTypeAdapterMgr),
         4},
        {"another process unregisters", second_, unregister(registration_), 0},
        {"another handle of the same process unregisters", sibling_, unregister(registration_), 0},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.what);
        const State before = Now();
        h_.Use(r.through);
        Reply reply = r.send();
        EXPECT_EQ(Status::Done, reply.outcome.status);
        EXPECT_EQ(uint32_t(kE_ACCESSDENIED), reply.u32(r.hrAt));
        if (r.hrAt) {
            EXPECT_EQ(0u, reply.u32(0));
        }
        EXPECT_TRUE(before == Now()) << "a refusal changed the driver";
    }
    // What a process holds, any of its handles may give back; its registration only its own.
    h_.Use(sibling_);
    EXPECT_EQ(1u, h_.Release(root_, KxTypeAdapterMgr));
    h_.Use(first_);
    EXPECT_EQ(kS_OK, Unregister(registration_).hr());
    EXPECT_EQ(0u, GetCounters(h_.core()).registrations);
}

TEST_F(DriverCoreOwners, CleanupGivesBackTheHandlesAndThenTheProcesssHoldings) {
    h_.Use(second_);
    const uint32_t othersRoot = h_.Root();
    ASSERT_EQ(root_, othersRoot);  // one id, a reference of each process on it
    h_.Use(first_);
    int firstsFetch, siblingsFetch;
    const Reply firsts = Fetch(&firstsFetch);  // its buffer lives until it completes
    ASSERT_EQ(Status::Pending, firsts.outcome.status);
    h_.Use(sibling_);
    const Reply siblings = Fetch(&siblingsFetch);
    ASSERT_EQ(Status::Pending, siblings.outcome.status);
    ASSERT_EQ(kS_OK, Activity(1, 500).hr());
    ASSERT_NE(0u, h_.timerPeriod());
    const uint32_t firstProcessRefs = LiveReferences() - 1;  // all but the second's root

    CleanupOwner(h_.core(), first_);
    Outcome o;
    h_.WaitCompleted(&firstsFetch, &o);
    EXPECT_EQ(DeviceError::Aborted, o.error);
    EXPECT_FALSE(h_.Completed(&siblingsFetch));  // the other handle's fetch stays
    EXPECT_EQ(0u, GetCounters(h_.core()).registrations);
    EXPECT_EQ(3u, RefsOf(h_.core(), root_));  // the process still has a handle
    EXPECT_NE(0u, h_.timerPeriod());
    h_.Use(first_);
    Reply after = h_.Call(Req(KxWireRoot, 0, 0), 8);
    EXPECT_EQ(Status::Failed, after.outcome.status);
    EXPECT_EQ(DeviceError::Closed, after.outcome.error);

    CleanupOwner(h_.core(), sibling_);
    h_.WaitCompleted(&siblingsFetch, &o);
    EXPECT_EQ(DeviceError::Aborted, o.error);
    EXPECT_EQ(0u, h_.timerPeriod());                   // its activity source stopped
    EXPECT_EQ(1u, RefsOf(h_.core(), root_));           // the second process's own
    EXPECT_EQ(0xFFFFFFFFu, RefsOf(h_.core(), line_));  // retired
    const Reclaimed r = GetReclaimed(h_.core());
    EXPECT_EQ(firstProcessRefs, r.references);
    EXPECT_EQ(1u, r.registrations);
    EXPECT_EQ(2u, r.heldFetches);
    EXPECT_EQ(1u, r.activitySources);

    CloseOwner(h_.core(), first_);
    CloseOwner(h_.core(), sibling_);
    CloseOwner(h_.core(), second_);  // closing without a cleanup first cleans up
    EXPECT_EQ(0xFFFFFFFFu, RefsOf(h_.core(), root_));
    EXPECT_EQ(firstProcessRefs + 1, GetReclaimed(h_.core()).references);
}

TEST_F(DriverCoreOwners, ActivityReachesItsOwnProcessAndAChangeEveryone) {
    h_.Use(second_);
    ASSERT_EQ(line_, h_.Line(1));
    ASSERT_EQ(kS_OK, h_.Manager(5).hr());
    ASSERT_EQ(kS_OK, h_.Register(line_, KxTypeBMixerLine, 9).hr());
    h_.Use(first_);
    ASSERT_EQ(kS_OK, Activity(2, 3).hr());  // three ticks of the first process's source
    h_.Use(second_);
    ASSERT_EQ(kS_OK, SetControl(line_).hr());  // a change: both hear of it
    std::vector<Record> seconds = Records(Fetch());
    ASSERT_EQ(1u, seconds.size());
    EXPECT_EQ(9u, seconds[0].cookie);
    EXPECT_EQ(1u, seconds[0].what);
    int held;
    const Reply heldReply = Fetch(&held);  // its buffer lives until it completes
    ASSERT_EQ(Status::Pending, heldReply.outcome.status);

    h_.Use(sibling_);  // the first process fetches through its other handle
    std::vector<Record> firsts = Records(Fetch());
    ASSERT_EQ(4u, firsts.size());
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(7u, firsts[i].cookie);
        EXPECT_EQ(0xACu, firsts[i].what);
        EXPECT_EQ(i + 1, firsts[i].detail);
    }
    EXPECT_EQ(1u, firsts[3].what);
    // The first process's stop ends its own fetches only.
    ASSERT_EQ(kS_OK, h_.Manager(4).hr());
    EXPECT_FALSE(h_.Completed(&held));
    EXPECT_EQ(Status::Failed, Fetch().outcome.status);
    // The host's source reaches every registration.
    ASSERT_EQ(kS_OK, EmitActivity(h_.core(), 1, 0));
    Outcome o;
    h_.WaitCompleted(&held, &o);
    EXPECT_EQ(Status::Done, o.status);
    EXPECT_EQ(1u, GetCounters(h_.core()).eventsPending);  // the first process's, for its start
}

// Entry words by KxOwnerWord; the figures a table row expects of one owner.
struct OwnerRow {
    const char* who;
    uint32_t kind, number, process, systemId, references, rate, registrations, held, queued,
        delivered;
};

void ExpectEntry(const Reply& r, uint32_t at, const OwnerRow& e) {
    SCOPED_TRACE(e.who);
    const uint32_t expected[] = {
        e.kind,   e.number,    e.process, e.systemId, e.references, e.rate, e.registrations, e.held,
        e.queued, e.delivered, 0,         0};
    static_assert(sizeof expected / sizeof expected[0] == KxOwnerWords, "one word each");
    for (uint32_t w = 0; w < KxOwnerWords; ++w) EXPECT_EQ(expected[w], r.u32(at + 4 * w)) << w;
}

TEST_F(DriverCoreOwners, TheOwnersRequestReportsEachOwnerAndTheCallers) {
    h_.Use(second_);
    const uint32_t secondRoot = h_.Root();
    ASSERT_EQ(kS_OK, h_.Manager(5).hr());
    int held;
    const Reply heldReply = Fetch(&held);  // its buffer lives until it completes
    ASSERT_EQ(Status::Pending, heldReply.outcome.status);
    h_.Use(first_);
    ASSERT_EQ(kS_OK, Activity(1, 250).hr());
    ASSERT_EQ(kS_OK, Activity(2, 2).hr());
    ASSERT_EQ(2u, Records(Fetch()).size());
    ASSERT_EQ(kS_OK, SetControl(line_).hr());  // queued for the first handle, not yet fetched
    const uint32_t firstRefs = LiveReferences() - 1;
    ASSERT_EQ(root_, secondRoot);

    // Owner numbers count from 1 in the order of opening: the host's own handle and process
    // took 1 and 2.
    const OwnerRow firstProcess = {
        "first process", KX_OWNER_PROCESS, 3, 3, kFirstProcess, firstRefs, 250, 1, 0, 3, 2};
    const OwnerRow firstHandle = {
        "first handle", KX_OWNER_HANDLE, 4, 3, kFirstProcess, 0, 0, 1, 0, 3, 2};
    const OwnerRow sibling = {"sibling", KX_OWNER_HANDLE, 5, 3, kFirstProcess, 0, 0, 0, 0, 0, 0};
    const OwnerRow secondProcess = {
        "second process", KX_OWNER_PROCESS, 6, 6, kSecondProcess, 1, 0, 0, 1, 0, 0};
    const OwnerRow secondHandle = {
        "second handle", KX_OWNER_HANDLE, 7, 6, kSecondProcess, 0, 0, 0, 1, 0, 0};

    h_.Use(sibling_);
    Reply all = Owners(0, 8);
    ASSERT_EQ(kS_OK, all.hr());
    EXPECT_EQ(5u, all.u32(4));
    EXPECT_EQ(5u, all.u32(8));
    EXPECT_EQ(KX_OWNERS_HEAD_BYTES + 5 * KX_OWNER_ENTRY_BYTES, all.outcome.written);
    ExpectEntry(all, 12, firstProcess);                    // the caller's process
    ExpectEntry(all, 12 + KX_OWNER_ENTRY_BYTES, sibling);  // the caller's handle
    const OwnerRow listed[] = {firstProcess, firstHandle, sibling, secondProcess, secondHandle};
    for (uint32_t i = 0; i < 5; ++i) {
        ExpectEntry(all, KX_OWNERS_HEAD_BYTES + KX_OWNER_ENTRY_BYTES * i, listed[i]);
    }

    h_.Use(second_);
    Reply page = Owners(3, 1);
    EXPECT_EQ(5u, page.u32(4));
    EXPECT_EQ(1u, page.u32(8));
    EXPECT_EQ(KX_OWNERS_HEAD_BYTES + KX_OWNER_ENTRY_BYTES, page.outcome.written);
    ExpectEntry(page, 12, secondProcess);
    ExpectEntry(page, 12 + KX_OWNER_ENTRY_BYTES, secondHandle);
    ExpectEntry(page, KX_OWNERS_HEAD_BYTES, secondProcess);
    EXPECT_EQ(0u, Owners(5, 1).u32(8));
    EXPECT_EQ(kE_INVALIDARG, Owners(0, KX_OWNERS_MAX_ENTRIES + 1).hr());

    CleanupOwner(h_.core(), second_);  // ends its fetch; the list keeps it until it is closed
    Outcome o;
    h_.WaitCompleted(&held, &o);
    CloseOwner(h_.core(), second_);
    h_.Use(first_);
    EXPECT_EQ(3u, Owners(0, 8).u32(4));
}

}  // namespace
