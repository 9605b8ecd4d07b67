// Registrations, event blocks, held and failed fetches, and the activity source.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core_harness.h"

using namespace kxdrv;
using namespace kxdrvtest;

namespace {

struct Record {
    uint32_t cookie, what, detail;
};

// Checks the block's framing and answers its records.
std::vector<Record> ParseBlock(const CoreHarness&, const Bytes& reply, uint32_t managerId) {
    // The reply holds the status at 0, the record count at 4, the block size at 8 and 16-byte
    // records from 12. The size counts the records and the 12-byte trailer, so one record gives
    // 28.
    uint32_t count = U32At(reply, 4);
    uint32_t size = U32At(reply, 8);
    EXPECT_EQ(count * 16 + 12, size);
    // The trailer follows the records: with one record the size is 28 and the trailer starts at 12
    // + 28 - 12 = 28. Its first word is compared in the low 16 bits only.
    uint32_t trailer = 12 + size - 12;
    EXPECT_EQ(managerId & 0xFFFF, U32At(reply, trailer) & 0xFFFF);
    EXPECT_EQ(0x5ACEFACEu, U32At(reply, trailer + 4));
    std::vector<Record> records;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 12 + 16 * i;
        EXPECT_EQ(4u, U32At(reply, at));
        records.push_back({U32At(reply, at + 4), U32At(reply, at + 8), U32At(reply, at + 12)});
    }
    return records;
}

class DriverCoreEvents : public testing::Test {
  protected:
    void SetUp() override {
        line_ = h_.Line(1);
        // Method 5 starts delivery; after method 4 a fetch fails at once until this is called
        // again.
        ASSERT_EQ(kS_OK, h_.Manager(5).hr());
        Reply reg = h_.Register(line_, KxTypeBMixerLine, 7, 0x77);
        ASSERT_EQ(kS_OK, reg.hr());
        registration_ = reg.u32(4);
        EXPECT_NE(0u, registration_);
    }
    void SetControl(uint32_t line, uint32_t control) {
        ASSERT_EQ(kS_OK, h_.Call(Req(KxWireBMixerLine, 2, line).U32(control).Zeros(48), 8).hr());
    }
    // The reply needs 12 bytes ahead of the capacity. A held fetch is written into the returned
    // bytes later, so the caller keeps the Reply alive and unresized until the token completes.
    Reply Fetch(uint32_t capacity, void* token = nullptr) {
        return h_.Call(h_.FetchRequest(capacity), 12 + capacity, token);
    }

    CoreHarness h_;
    uint32_t line_ = 0;
    uint32_t registration_ = 0;
};

TEST_F(DriverCoreEvents, ChangeQueuesARecordInTheBlockFormat) {
    SetControl(line_, 3);
    Reply r = Fetch(64);
    ASSERT_EQ(Status::Done, r.outcome.status);
    EXPECT_EQ(kS_OK, r.hr());
    EXPECT_EQ(12u + 28u, r.outcome.written);
    std::vector<Record> records = ParseBlock(h_, r.bytes, h_.ManagerId());
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(7u, records[0].cookie);
    EXPECT_EQ(1u, records[0].what);  // a line control
    EXPECT_EQ(3u, records[0].detail);
    Counters c = GetCounters(h_.core());
    EXPECT_EQ(1u, c.eventsQueued);
    EXPECT_EQ(1u, c.eventsDelivered);
    EXPECT_EQ(0u, c.eventsPending);
}

TEST_F(DriverCoreEvents, OnlyTheSourceObjectsRegistrationsHearOfIt) {
    SetControl(h_.Line(2), 0);
    EXPECT_EQ(0u, GetCounters(h_.core()).eventsQueued);
    EXPECT_EQ(kS_OK,
              h_.Call(Req(KxWireRemote, 1, h_.Child(KxTypeRemote)).U32(2).U8(1).U8(9), 6).hr());
    EXPECT_EQ(0u, GetCounters(h_.core()).eventsQueued);
}

TEST_F(DriverCoreEvents, HeldFetchCompletesWhenAnEventArrives) {
    int token;
    Reply held = Fetch(64, &token);
    ASSERT_EQ(Status::Pending, held.outcome.status);
    EXPECT_EQ(1u, GetCounters(h_.core()).heldFetches);
    EXPECT_FALSE(h_.Completed(&token));
    SetControl(line_, 5);
    Outcome done;
    // held.bytes is complete only once the token has completed, so the block is parsed after this
    // wait.
    h_.WaitCompleted(&token, &done);
    EXPECT_EQ(Status::Done, done.status);
    EXPECT_EQ(40u, done.written);
    std::vector<Record> records = ParseBlock(h_, held.bytes, h_.ManagerId());
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(5u, records[0].detail);
}

TEST_F(DriverCoreEvents, StopFailsTheHeldFetchAndLaterFetchesUntilStart) {
    int token;
    Reply held = Fetch(64, &token);
    ASSERT_EQ(Status::Pending, held.outcome.status);
    EXPECT_EQ(kS_OK, h_.Manager(4).hr());
    Outcome failed;
    h_.WaitCompleted(&token, &failed);
    EXPECT_EQ(Status::Failed, failed.status);
    EXPECT_EQ(DeviceError::Aborted, failed.error);
    EXPECT_EQ(kE_ABORTED, held.hr());

    SetControl(line_, 1);  // queued while stopped, kept for after start
    // A stopped manager refuses even though an event is queued; the fetch after the restart
    // returns that one event.
    Reply atOnce = Fetch(64);
    EXPECT_EQ(Status::Failed, atOnce.outcome.status);
    EXPECT_EQ(DeviceError::Aborted, atOnce.outcome.error);

    EXPECT_EQ(kS_OK, h_.Manager(5).hr());
    Reply after = Fetch(64);
    EXPECT_EQ(Status::Done, after.outcome.status);
    EXPECT_EQ(1u, ParseBlock(h_, after.bytes, h_.ManagerId()).size());
}

TEST_F(DriverCoreEvents, CancelFailsOnlyAHeldRequest) {
    int token, other;
    Reply held = Fetch(64, &token);
    ASSERT_EQ(Status::Pending, held.outcome.status);
    // Cancel finds a request by its token, so an unknown token gives false, and so does the same
    // token once its request has been aborted.
    EXPECT_FALSE(Cancel(h_.core(), &other));
    EXPECT_TRUE(Cancel(h_.core(), &token));
    Outcome o;
    h_.WaitCompleted(&token, &o);
    EXPECT_EQ(DeviceError::Aborted, o.error);
    EXPECT_FALSE(Cancel(h_.core(), &token));
}

TEST_F(DriverCoreEvents, SmallCapacitiesSplitTheQueueWithoutLossOrRepeat) {
    ASSERT_EQ(kS_OK, EmitActivity(h_.core(), 10, line_));
    std::vector<uint32_t> sequence;
    std::vector<uint32_t> sizes;
    while (GetCounters(h_.core()).eventsPending) {
        // The capacity is 75. Three records and the trailer take 48 + 12 = 60 and a fourth would
        // need 76, one byte too many, so ten events leave as 3, 3, 3 and 1.
        Reply r = Fetch(12 + 3 * 16 + 15);  // room for three records, not four
        std::vector<Record> records = ParseBlock(h_, r.bytes, h_.ManagerId());
        sizes.push_back(uint32_t(records.size()));
        for (const Record& rec : records) {
            EXPECT_EQ(0xACu, rec.what);
            sequence.push_back(rec.detail);
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{3, 3, 3, 1}), sizes);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), sequence);
    EXPECT_EQ(10u, GetCounters(h_.core()).eventsDelivered);
    EXPECT_EQ(kE_INVALIDARG, Fetch(27).hr());  // not even one record and the trailer
}

// Removing a registration drops its two queued events and counts them as discarded, not delivered.
// A second removal fails because the id no longer exists.
TEST_F(DriverCoreEvents, UnregisterDiscardsUndeliveredEvents) {
    SetControl(line_, 0);
    SetControl(line_, 1);
    Reply r = h_.Call(Req(KxWireCallbackManager, 1, h_.ManagerId()).U32(registration_), 8);
    EXPECT_EQ(kS_OK, r.hr());
    Counters c = GetCounters(h_.core());
    EXPECT_EQ(0u, c.eventsPending);
    EXPECT_EQ(2u, c.eventsDiscarded);
    EXPECT_EQ(0u, c.registrations);
    EXPECT_EQ(kE_INVALIDARG,
              h_.Call(Req(KxWireCallbackManager, 1, h_.ManagerId()).U32(registration_), 8).hr());
}

TEST_F(DriverCoreEvents, RegisterChecksItsSourceAndFields) {
    EXPECT_EQ(kE_INVALIDARG, h_.Register(line_, KxTypeRemote, 3).hr());  // IID of another type
    EXPECT_EQ(kE_INVALIDARG, h_.Register(line_ + 0x100, KxTypeBMixerLine, 3).hr());
    EXPECT_EQ(kE_INVALIDARG, h_.Register(line_, KxTypeBMixerLine, 0).hr());  // cookie 0
    Reply ok = h_.Register(line_, KxTypeBMixerLine, 3);
    EXPECT_EQ(kS_OK, ok.hr());
    EXPECT_NE(registration_, ok.u32(4));
}

TEST_F(DriverCoreEvents, RegistrationsOutliveTheSourcesIds) {
    // The line's id is released; the registration keeps hearing of the line.
    while (h_.Release(line_, KxTypeBMixerLine) != 0) {
    }
    uint32_t again = h_.Line(1);
    EXPECT_NE(line_, again);
    SetControl(again, 2);
    EXPECT_EQ(1u, GetCounters(h_.core()).eventsQueued);
}

// Method 2 takes a command and two arguments: 2 queues a number of events for a source, 1 sets the
// rate, 3 stops the timer and 9 is refused.
TEST_F(DriverCoreEvents, ActivityIsControlledOverTheWire) {
    Reply emit =
        h_.Call(Req(KxWireCallbackManager, 2, h_.ManagerId()).U32(2).U32(3).U32(line_), 32);
    EXPECT_EQ(kS_OK, emit.hr());
    EXPECT_EQ(3u, emit.u32(4));   // queued
    EXPECT_EQ(3u, emit.u32(12));  // pending
    EXPECT_EQ(1u, emit.u32(24));  // registrations
    Reply rate = h_.Call(Req(KxWireCallbackManager, 2, h_.ManagerId()).U32(1).U32(500).U32(0), 32);
    EXPECT_EQ(kS_OK, rate.hr());
    // The period is in microseconds: 1,000,000 / 500 = 2000. At 5500 a second it would be about
    // 181, but it stays at 1000, so each tick owes 5.5 events and two ticks must give 11, the half
    // being carried over.
    EXPECT_EQ(2000u, h_.timerPeriod());
    ASSERT_EQ(kS_OK, SetActivityRate(h_.core(), 5500, 0));
    EXPECT_EQ(1000u, h_.timerPeriod());
    OnActivityTimer(h_.core());
    OnActivityTimer(h_.core());
    EXPECT_EQ(3u + 11u, GetCounters(h_.core()).eventsQueued);  // 5.5 per 1 ms tick
    Reply stop = h_.Call(Req(KxWireCallbackManager, 2, h_.ManagerId()).U32(3).U32(0).U32(0), 32);
    EXPECT_EQ(kS_OK, stop.hr());
    EXPECT_EQ(0u, h_.timerPeriod());
    EXPECT_EQ(
        kE_INVALIDARG,
        h_.Call(Req(KxWireCallbackManager, 2, h_.ManagerId()).U32(2).U32(1).U32(12345), 32).hr());
    EXPECT_EQ(kE_INVALIDARG,
              h_.Call(Req(KxWireCallbackManager, 2, h_.ManagerId()).U32(9).U32(0).U32(0), 32).hr());
}

TEST_F(DriverCoreEvents, ConcurrentProducersLoseAndRepeatNothing) {
    const uint32_t kProducers = 4, kEach = 500;
    std::vector<uint32_t> lines;
    for (uint32_t p = 0; p < kProducers; ++p) {
        // These lines belong to device 1, so the fixture's registration with cookie 7 stays silent
        // and rec.cookie - 100 stays within the four counters.
        uint32_t line =
            h_.Call(Req(KxWireBMixer, 0, h_.Child(KxTypeBMixer, 1)).U32(p).U32(0), 8).u32(4);
        ASSERT_EQ(kS_OK, h_.Register(line, KxTypeBMixerLine, 100 + p).hr());
        lines.push_back(line);
    }
    std::set<uint32_t> sequences;
    std::vector<uint32_t> perCookie(kProducers, 0);
    std::thread consumer([&] {
        int token;
        uint32_t received = 0;
        while (received < kProducers * kEach) {
            Reply r = Fetch(1024, &token);
            // A held fetch has no records yet; waiting replaces the pending outcome and leaves the
            // block in r.bytes.
            if (r.outcome.status == Status::Pending) h_.WaitCompleted(&token, &r.outcome);
            ASSERT_NE(Status::Failed, r.outcome.status);
            for (const Record& rec : ParseBlock(h_, r.bytes, h_.ManagerId())) {
                // Detail numbers run across all sources, so one set finds repeats between
                // producers as well.
                EXPECT_TRUE(sequences.insert(rec.detail).second) << "repeated " << rec.detail;
                ++perCookie[rec.cookie - 100];
                ++received;
            }
            h_.Forget(&token);  // the token is reused by the next fetch
        }
    });
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (uint32_t i = 0; i < kEach; ++i) EmitActivity(h_.core(), 1, lines[p]);
        });
    }
    for (std::thread& t : producers) t.join();
    // The consumer ends only after 4 * 500 = 2000 records, so a lost event shows as a test that
    // never ends.
    consumer.join();
    EXPECT_EQ(std::vector<uint32_t>(kProducers, kEach), perCookie);
    Counters c = GetCounters(h_.core());
    EXPECT_EQ(kProducers * kEach, c.eventsQueued);
    EXPECT_EQ(kProducers * kEach, c.eventsDelivered);
    EXPECT_EQ(0u, c.eventsDropped);
}

}  // namespace
