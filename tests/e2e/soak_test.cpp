// Several clients at once against one driver: each with sinks on a mixer line of its own, all
// calling shared proxies meanwhile, while the driver's activity source emits a known number of
// events. Every sink must receive exactly its events, in order: none lost, none duplicated.
#include <condition_variable>
#include <kestrix/com_ref.h>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "recording_sink.h"

namespace kxe2e {
using kestrix::ComRef;

namespace {

constexpr DWORD kClients = 4;
constexpr DWORD kSinksPerClient = 3;
constexpr DWORD kTicks = 600;
constexpr DWORD kTickBatches = 12;
constexpr DWORD kSetsPerClient = 150;
constexpr DWORD kActivityEvent = 0xAC;
constexpr DWORD kControlEvent = 1;

// Counts clients through a point, with a deadline instead of a sleep.
class Latch {
  public:
    explicit Latch(DWORD count) : count_(count) {}
    void CountDown() {
        std::lock_guard<std::mutex> hold(mutex_);
        if (count_) --count_;
        zero_.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        return zero_.wait_for(hold, RecordingSink::kDeadline, [&] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable zero_;
    DWORD count_;
};

struct Client {
    RecordingSink sinks[kSinksPerClient];
};

class E2eSoakTest : public E2eTest {
  protected:
    void RunClient(DWORD index, Client& client, Latch& registered);

    IDrvDevice* device_ = nullptr;
    IDrvBMixer* mixer_ = nullptr;
    IDrvUnit* unit_ = nullptr;
};

void E2eSoakTest::RunClient(DWORD index, Client& client, Latch& registered) {
    IDrvBMixerLine* line = static_cast<IDrvBMixerLine*>(kSentinelPointer);
    HRESULT hr = mixer_->Slot4(index, &line);
    EXPECT_EQ(S_OK, hr);
    DWORD cookies[kSinksPerClient] = {};
    for (DWORD s = 0; SUCCEEDED(hr) && s < kSinksPerClient; ++s) {
        EXPECT_EQ(S_OK, line->RegisterSink(&client.sinks[s], s, index << 8 | s, &cookies[s]));
    }
    registered.CountDown();
    if (FAILED(hr)) return;

    for (DWORD i = 0; i < kSetsPerClient; ++i) {
        KxRecord12 set = {};
        set.values[0] = index;
        set.values[1] = i;
        EXPECT_EQ(S_OK, line->Slot5(i % 8, set));
        KxRecord12 got;
        for (DWORD& v : got.values) v = kSentinel;
        EXPECT_EQ(S_OK, line->Slot4(i % 8, &got));
        EXPECT_EQ(0, memcmp(&set, &got, sizeof set));

        // Shared proxies: the mixer handed out and given back, one unit's parameters.
        void* mixer = kSentinelPointer;
        EXPECT_EQ(S_OK, device_->QueryInterface(IID_IDrvBMixer, &mixer));
        EXPECT_EQ(static_cast<void*>(mixer_), mixer);
        KxRecord13 info = {};
        EXPECT_EQ(S_OK, static_cast<IDrvBMixer*>(mixer)->Slot3(&info));
        EXPECT_EQ(4u, info.values[1]);
        EXPECT_NE(0u, static_cast<IDrvBMixer*>(mixer)->Release());
        EXPECT_EQ(S_OK, unit_->Slot3(index, i));
        DWORD param = kSentinel;
        EXPECT_EQ(S_OK, unit_->Slot7(index, &param));
        EXPECT_EQ(i, param);
    }

    for (DWORD s = 0; s < kSinksPerClient; ++s) {
        EXPECT_TRUE(client.sinks[s].WaitFor(kTicks + kSetsPerClient)) << "client " << index;
        EXPECT_EQ(S_OK, line->UnregisterSink(cookies[s]));
    }
    EXPECT_EQ(0u, line->Release());
}

TEST_F(E2eSoakTest, EverySinkReceivesExactlyItsEvents) {
    device_ = Device(0);
    ASSERT_NE(nullptr, device_);
    mixer_ = DeviceObject<IDrvBMixer>(device_, IID_IDrvBMixer);
    ASSERT_NE(nullptr, mixer_);
    ComRef<IDrvUnitMgr> units(DeviceObject<IDrvUnitMgr>(device_, IID_IDrvUnitMgr));
    ASSERT_NE(nullptr, units);
    DWORD attach = 0;
    ASSERT_EQ(S_OK, units->Slot5(0, &attach, &unit_));

    // The manager is started before the clients come, so that this test sees delivery alone;
    // simultaneous first registrations have a test of their own below.
    ComRef<IDrvRemote> remote(DeviceObject<IDrvRemote>(device_, IID_IDrvRemote));
    ASSERT_NE(nullptr, remote);
    RecordingSink starter;
    DWORD starterCookie = 0;
    ASSERT_EQ(S_OK, remote->RegisterSink(&starter, 0, 0, &starterCookie));

    std::unique_ptr<Client[]> clients(new Client[kClients]);
    Latch registered(kClients);
    std::vector<std::thread> threads;
    for (DWORD c = 0; c < kClients; ++c) {
        threads.emplace_back(
            [this, c, &clients, &registered] { RunClient(c, clients[c], registered); });
    }
    EXPECT_TRUE(registered.Wait());
    EXPECT_EQ(kClients * kSinksPerClient + 1, driver().Counters().registrations);
    for (DWORD b = 0; b < kTickBatches; ++b) {
        EXPECT_EQ(S_OK, driver().EmitActivity(kTicks / kTickBatches));
    }
    for (std::thread& t : threads) t.join();

    EXPECT_TRUE(starter.WaitFor(kTicks));
    EXPECT_EQ(S_OK, remote->UnregisterSink(starterCookie));
    EXPECT_EQ(0u, remote.reset());
    size_t received = starter.Count();
    EXPECT_EQ(kTicks, received);
    std::set<std::thread::id> workers;
    for (DWORD c = 0; c < kClients; ++c) {
        for (DWORD s = 0; s < kSinksPerClient; ++s) {
            SCOPED_TRACE(testing::Message() << "client " << c << " sink " << s);
            std::vector<SinkEvent> events = clients[c].sinks[s].Events();
            received += events.size();
            EXPECT_EQ(kTicks + kSetsPerClient, events.size());
            DWORD ticks = 0, sets = 0;
            for (const SinkEvent& e : events) {
                workers.insert(e.thread);
                EXPECT_EQ(c << 8 | s, e.context);
                if (e.value0 == kActivityEvent) {
                    EXPECT_EQ(++ticks, e.value1);  // every tick once, in order
                } else {
                    EXPECT_EQ(kControlEvent, e.value0);
                    EXPECT_EQ(sets++ % 8, e.value1);
                }
            }
            EXPECT_EQ(kTicks, ticks);
            EXPECT_EQ(kSetsPerClient, sets);
        }
    }
    // One worker hands out every block, so each sink hears its events one at a time, in order.
    EXPECT_EQ(1u, workers.size()) << "events arrived on several worker threads";
    kxdriver::EventCounters counters = driver().Counters();
    EXPECT_EQ(received, counters.queued);
    EXPECT_EQ(received, counters.delivered);
    EXPECT_EQ(0u, counters.pending);
    EXPECT_EQ(0u, counters.dropped);
    EXPECT_EQ(0u, counters.registrations);

    EXPECT_EQ(0u, unit_->Release());
    EXPECT_EQ(0u, units.reset());
    EXPECT_EQ(0u, mixer_->Release());
    EXPECT_EQ(0u, device_->Release());
}

// Clients that make their first registrations at the same moment: the manager must start once,
// with one worker, or blocks are handed out to several workers and a sink hears its events
// concurrently and out of order.
TEST_F(E2eSoakTest, SimultaneousFirstRegistrationsStartOneWorker) {
    constexpr DWORD kRacers = 8;
    constexpr DWORD kRounds = 10;
    constexpr DWORD kBlocks = 8;  // one tick per emission: one block per held fetch
    device_ = Device(1);
    ASSERT_NE(nullptr, device_);
    mixer_ = DeviceObject<IDrvBMixer>(device_, IID_IDrvBMixer);
    ASSERT_NE(nullptr, mixer_);

    for (DWORD round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ComRef<IDrvBMixerLine> line(Line(mixer_, round % 4));
        ASSERT_NE(nullptr, line);
        std::unique_ptr<RecordingSink[]> sinks(new RecordingSink[kRacers]);
        DWORD cookies[kRacers] = {};
        Latch gate(kRacers);
        std::vector<std::thread> racers;
        for (DWORD r = 0; r < kRacers; ++r) {
            racers.emplace_back([&, r] {
                gate.CountDown();
                EXPECT_TRUE(gate.Wait());
                EXPECT_EQ(S_OK, line->RegisterSink(&sinks[r], 0, r, &cookies[r]));
            });
        }
        for (std::thread& t : racers) t.join();
        for (DWORD b = 0; b < kBlocks; ++b) EXPECT_EQ(S_OK, driver().EmitActivity(1));

        std::set<std::thread::id> workers;
        for (DWORD r = 0; r < kRacers; ++r) {
            EXPECT_TRUE(sinks[r].WaitFor(kBlocks));
            for (const SinkEvent& e : sinks[r].Events()) workers.insert(e.thread);
            EXPECT_EQ(S_OK, line->UnregisterSink(cookies[r]));
        }
        EXPECT_EQ(1u, workers.size()) << "the manager started several workers";
        EXPECT_EQ(0u, line.reset());  // the last sink proxy: the manager stops
        if (HasFailure()) break;
    }
    EXPECT_EQ(0u, mixer_->Release());
    EXPECT_EQ(0u, device_->Release());
}

}  // namespace
}  // namespace kxe2e
