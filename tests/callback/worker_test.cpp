// The worker thread: fetches, the trailer test, the record walk and its bounds, and how the
// thread ends.
#include "e2e/recording_sink.h"
#include "interfaces/sink_proxy.h"
#include "support/allocation_hook.h"
#include "support/deadline.h"
#include "worker_fixture.h"

#include <atomic>
#include <condition_variable>
#include <string>

namespace kxtest {
namespace {

// Bytes count up from first, so Payload(4, 0x10) is 10 11 12 13 in hex. Different starts give
// records different contents, and a swapped or shifted payload shows in the comparison.
std::vector<BYTE> Payload(size_t bytes, BYTE first) {
    std::vector<BYTE> payload;
    for (size_t i = 0; i < bytes; ++i) payload.push_back(BYTE(first + i));
    return payload;
}

// The count is the one a refused block came with, or 0 after an accepted block and on the first
// fetch. The zeros are part of the comparison, so the worker must clear its whole buffer before it
// fetches again, even after a block has been written there.
std::vector<BYTE> FetchRequest(DWORD count) {
    return Bytes()
        .Header(kWire, 3, kManagerObjectId)
        .U32(count)
        .U32(kEventBuffer)
        .Zeros(kEventBuffer);
}

TEST_F(WorkerTest, FetchOffersTheWholeBufferOnItsOwnHandle) {
    std::vector<Exchange> fetches = Fetches();
    ASSERT_EQ(1u, fetches.size());
    EXPECT_EQ(fetches[0].request, FetchRequest(0));
    EXPECT_EQ(fetches[0].replyLength, 12u + kEventBuffer);
    EXPECT_EQ(fetches[0].thread, ProxyOf(manager_)->workerThreadId());
}

TEST_F(WorkerTest, AcceptedBlockIsDispatchedInRecordOrderOnTheWorker) {
    std::vector<BYTE> block = EventBlock()
                                  .Record(2, Payload(8, 0x20))  // L = 4: a 16-byte record
                                  .Record(1, Payload(4, 0x10))
                                  .Record(9, Payload(4, 0x90))  // beyond the table: skipped
                                  .Record(2, Payload(12, 0x30))
                                  .Trailer();
    feed_.Deliver(Answer::Reply(FetchReply(4, block)));

    std::vector<CallbackCall> events = recorder_->CallsOf(KX_CALLBACK_EVENT);
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(EventCookies(), (std::vector<DWORD>{2, 1, 2}));
    EXPECT_EQ(events[0].data, Payload(8, 0x20));
    EXPECT_EQ(events[1].data, Payload(4, 0x10));
    EXPECT_EQ(events[2].data, Payload(12, 0x30));
    EXPECT_EQ(events[0].entry, ProxyOf(manager_)->entry(2));
    EXPECT_EQ(events[1].entry, ProxyOf(manager_)->entry(1));
    for (const CallbackCall& c : events) {
        EXPECT_EQ(c.thread, ProxyOf(manager_)->workerThreadId());
        EXPECT_FALSE(c.mutexHeld);
    }
    std::vector<Exchange> fetches = Fetches();
    ASSERT_EQ(2u, fetches.size());
    EXPECT_EQ(fetches[1].request, FetchRequest(0));
}

TEST_F(WorkerTest, RejectedBlocksCallNothingAndSendTheCountBack) {
    const std::vector<BYTE> records = EventBlock().Record(1, Payload(4, 0)).Trailer();
    const struct {
        const char* what;
        std::vector<BYTE> reply;
    } cases[] = {
        {"another manager's id",
         FetchReply(1, EventBlock().Record(1, Payload(4, 0)).Trailer(kManagerId + 1))},
        {"no signature",
         FetchReply(1, EventBlock().Record(1, Payload(4, 0)).Trailer(kManagerId, 0x5ACEFACF))},
        {"shorter than a trailer", FetchReply(1, Bytes().U16(kManagerId).U16(0).U32(0x5ACEFACE))},
        {"longer than the buffer", FetchReply(1, records, kEventBuffer + 1)},
    };
    DWORD returned = 7;
    for (const auto& c : cases) {
        std::vector<BYTE> reply = c.reply;
        reply[4] = BYTE(returned);  // the count the driver returns with the block
        feed_.Deliver(Answer::Reply(reply));
        EXPECT_TRUE(recorder_->CallsOf(KX_CALLBACK_EVENT).empty()) << c.what;
        EXPECT_EQ(Fetches().back().request, FetchRequest(returned)) << c.what;
        ++returned;
    }
    EXPECT_EQ(2u, recorder_->Calls().size());  // the registrations' reason-0 calls only
}

// A record takes its length field plus 12 bytes. Length 0xFFFFFFF4 makes that 2^32, which is 0 in
// 32 bits, so a wrapped sum would leave the walk on the same record; 0xFFFFFFFF would come out as
// 11. Length 1 needs 13 bytes where 12 remain before the trailer. In these cases the block itself
// is accepted, so records ahead of the bad one are delivered and the next fetch carries count 0.
TEST_F(WorkerTest, RecordsThatDoNotFitBeforeTheTrailerEndTheWalk) {
    const struct {
        const char* what;
        std::vector<BYTE> reply;
        std::vector<DWORD> delivered;
        DWORD nextCount = 0;  // 0 after an accepted block
    } cases[] = {
        {"length that wraps the offset",
         FetchReply(3, EventBlock().Record(1, Payload(4, 0)).RawRecord(0xFFFFFFF4, 2).Trailer()),
         {1}},
        {"length near 2^32", FetchReply(2, EventBlock().RawRecord(0xFFFFFFFF, 1).Trailer()), {}},
        {"record one byte into the trailer",
         FetchReply(
             2, EventBlock().Record(2, Payload(4, 0)).RawRecord(1, 1).Raw(Payload(4, 0)).Trailer()),
         {2}},
        {"count beyond the records",
         FetchReply(50, EventBlock().Record(2, Payload(4, 0)).Record(1, Payload(8, 0)).Trailer()),
         {2, 1}},
        // The part not received reads as zeros, so no trailer is found there.
        {"size beyond what was received",
         FetchReply(1, EventBlock().Record(1, Payload(4, 0)).Trailer(), kEventBuffer),
         {},
         1},
    };
    // The recorder keeps the events of earlier cases. This marks where the current case's events
    // begin in the growing list.
    size_t before = 0;
    for (const auto& c : cases) {
        feed_.Deliver(Answer::Reply(c.reply));
        std::vector<DWORD> cookies = EventCookies();
        EXPECT_EQ(std::vector<DWORD>(cookies.begin() + before, cookies.end()), c.delivered)
            << c.what;
        before = cookies.size();
        EXPECT_EQ(Fetches().back().request, FetchRequest(c.nextCount)) << c.what;
    }
}

TEST_F(WorkerTest, SinkReadsZerosPastAShortPayloadNeverTheNextRecordOrTheTrailer) {
    kxe2e::RecordingSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK,
              kx::RegisterSinkWith(manager_, 0x51, IID_IDrvBMixerLine, &sink, 0, 0xC0, &cookie));
    const struct {
        DWORD length;  // L: the payload is L + 4 bytes
        bool last;     // the trailer follows, else another record
        DWORD value1;
    } cases[] = {
        {0, true, 0},         {0, false, 0},         {1, true, 0x15},
        {3, false, 0x171615}, {4, true, 0x18171615}, {9, false, 0x18171615},
    };
    for (const auto& c : cases) {
        EventBlock block;
        block.Record(cookie, Payload(c.length + 4, 0x11));
        if (!c.last) block.Record(9, Payload(8, 0xA0));  // beyond the table: no event
        const size_t before = sink.Count();
        feed_.Deliver(Answer::Reply(FetchReply(c.last ? 1 : 2, block.Trailer())));
        ASSERT_EQ(sink.Count(), before + 1) << c.length;
        const kxe2e::SinkEvent event = sink.Events().back();
        EXPECT_EQ(0x14131211u, event.value0) << c.length;
        EXPECT_EQ(event.value1, c.value1) << c.length << (c.last ? " last" : " followed");
        EXPECT_EQ(0xC0u, event.context) << c.length;
    }
    EXPECT_EQ(S_OK, manager_->Unregister(cookie));
}

TEST_F(WorkerTest, EventsForEntriesNotRegisteredAreSkipped) {
    ASSERT_EQ(S_OK, manager_->Unregister(1));  // unregistered, not yet reclaimed
    device_.On(kWire, 0, [](const Exchange&) { return Answer::Reply(Bytes().U32(0).U32(0)); });
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, manager_->Register(0x51, 0xA3, 0, 0, &cookie, &IID_IDrvRemote,
                                       &Recorder::Callback, 16));
    ASSERT_EQ(3u, cookie);  // accepted with registration id 0
    std::vector<BYTE> block = EventBlock()
                                  .Record(1, Payload(4, 0))
                                  .Record(3, Payload(4, 0))
                                  .Record(0, Payload(4, 0))  // the reserved entry
                                  .Record(5, Payload(4, 0))  // free
                                  .Record(2, Payload(6, 0))
                                  .Trailer();
    feed_.Deliver(Answer::Reply(FetchReply(5, block)));
    EXPECT_EQ(EventCookies(), std::vector<DWORD>{2});
    // The unregistered entry was reclaimed at the end of the block.
    std::vector<CallbackCall> releases = recorder_->CallsOf(KX_CALLBACK_UNREGISTER);
    ASSERT_EQ(2u, releases.size());
    EXPECT_TRUE(releases[1].mutexHeld);
    EXPECT_EQ(0u, ProxyOf(manager_)->entry(1)->inUse);
    manager_->Unregister(3);
}

TEST_F(WorkerTest, UnregisterStillInProgressIsReclaimedOnlyByALaterBlock) {
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    device_.On(kWire, 1, [&gate](const Exchange&) {
        std::lock_guard<std::mutex> through(gate);  // the driver answers once the test opens
        return Answer::Reply({});
    });
    const size_t before = device_.ExchangeCount();
    std::thread unregistering([this] { manager_->Unregister(2); });
    device_.WaitForExchanges(before + 1);  // the unregister message is in flight
    const std::vector<BYTE> empty = FetchReply(0, EventBlock().Trailer());
    feed_.Deliver(Answer::Reply(empty));
    EXPECT_EQ(1u, ProxyOf(manager_)->entry(2)->inUse);
    closed.unlock();
    unregistering.join();
    feed_.Deliver(Answer::Reply(empty));
    EXPECT_EQ(0u, ProxyOf(manager_)->entry(2)->inUse);
}

TEST_F(WorkerTest, CallbackThatStopsItsOwnManagerDoesNotWaitForItself) {
    recorder_->action = [this](DWORD reason, CallbackEntry*, void*) {
        if (reason == KX_CALLBACK_EVENT) {
            EXPECT_EQ(S_OK, manager_->Stop());
        }
    };
    feed_.Hand(Answer::Reply(FetchReply(1, EventBlock().Record(1, Payload(4, 0)).Trailer())));
    // The worker ends before it fetches again.
    const HANDLE thread = ProxyOf(manager_)->workerHandle();
    WithinDeadline("the worker's end", [&] { WaitForSingleObject(thread, INFINITE); });
    EXPECT_EQ(false, ProxyOf(manager_)->started());
    EXPECT_EQ(kx::StartedManagerCount, 0);
    EXPECT_EQ(1u, Fetches().size());
    manager_->Release();
    manager_ = nullptr;
}

TEST_F(WorkerTest, EventLoopWithoutBufferOrDeviceEndsAtOnce) {
    const SIZE_T opens = device_.Opens();
    {
        AllocationHook noEventBuffer(AllocationHook::FailSize(kEventBuffer));
        EXPECT_EQ(E_OUTOFMEMORY, manager_->EventLoop());
    }
    EXPECT_EQ(device_.Opens(), opens);

    const SIZE_T blocks = KxGlobalBlocksInUse();
    device_.RefuseOpens(true);
    EXPECT_EQ(E_FAIL, manager_->EventLoop());
    device_.RefuseOpens(false);
    EXPECT_EQ(KxGlobalBlocksInUse(), blocks);
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

// A callback that, on its event, waits until the test lets it return.
struct HeldCallback {
    // Guards both flags and the order list, which the worker, the client and the test's thread
    // share.
    std::mutex lock;
    std::condition_variable changed;
    bool inEvent = false;
    bool release = false;
    std::vector<std::string> order;

    static DWORD KX_CDECL Callback(DWORD reason, CallbackEntry* entry, void*) {
        // The test registers the object's address as user0, cast to DWORD, so the address must fit
        // in 32 bits.
        auto* self = reinterpret_cast<HeldCallback*>(entry->user0);
        // Other reasons return before the object is touched. Register's own call would otherwise
        // block here, as release is still false then.
        if (reason != KX_CALLBACK_EVENT) return 0;
        std::unique_lock<std::mutex> hold(self->lock);
        self->inEvent = true;
        self->changed.notify_all();
        self->changed.wait(hold, [&] { return self->release; });
        // Noted while the lock is held and before the callback returns, so an Unregister that
        // truly waits can only be noted after it.
        self->order.push_back("event callback returns");
        return 0;
    }
};

TEST_F(WorkerTest, UnregisterWaitsForAnEventCallbackUnderWay) {
    HeldCallback held;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, manager_->Register(0x51, DWORD(reinterpret_cast<UINT_PTR>(&held)), 0, 0,
                                       &cookie, &IID_IDrvRemote, &HeldCallback::Callback, 16));
    feed_.Hand(Answer::Reply(FetchReply(1, EventBlock().Record(cookie, Payload(8, 0)).Trailer())));
    {
        std::unique_lock<std::mutex> hold(held.lock);
        held.changed.wait(hold, [&] { return held.inEvent; });
    }
    std::atomic<bool> unregistering{false};
    std::thread client([&] {
        unregistering = true;
        EXPECT_EQ(S_OK, manager_->Unregister(cookie));
        std::lock_guard<std::mutex> hold(held.lock);
        held.order.push_back("unregister returns");
    });
    while (!unregistering) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> hold(held.lock);
        held.release = true;
        held.changed.notify_all();
    }
    client.join();
    EXPECT_EQ(held.order,
              (std::vector<std::string>{"event callback returns", "unregister returns"}));
}

}  // namespace
}  // namespace kxtest
