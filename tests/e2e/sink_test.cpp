// Notification sinks end to end: a change made through one proxy reaches the client's sink on
// the callback manager's worker thread, once, with the driver's payload and the client's
// context, and nothing reaches it after its registration is cancelled.

#include <functional>
#include <kestrix/com_ref.h>
#include <thread>

#include "e2e_fixture.h"
#include "recording_sink.h"
#include "support/thread_refusal.h"

namespace kxe2e {
using kestrix::ComRef;

namespace {

constexpr DWORD kContext = 0xC0FFEE01;
constexpr DWORD kValue = 0x5151;

// The sink operations of one source object, whatever interface it has them on.
struct SinkSource {
    const char* name;
    std::function<HRESULT(IDrvEventSink*, DWORD, DWORD, DWORD*)> registerSink;
    std::function<HRESULT(DWORD)> unregisterSink;
    std::function<HRESULT()> change;  // one change the driver notifies
    DWORD what;
    DWORD detail;
};

template <class T>
SinkSource MakeSource(const char* name, T* object, std::function<HRESULT()> change, DWORD what,
                      DWORD detail) {
    return SinkSource{name,
                      [object](IDrvEventSink* sink, DWORD value, DWORD context, DWORD* cookie) {
                          return object->RegisterSink(sink, value, context, cookie);
                      },
                      [object](DWORD cookie) { return object->UnregisterSink(cookie); },
                      std::move(change),
                      what,
                      detail};
}

class E2eSinkTest : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        device_ = Device(0);
        ASSERT_NE(nullptr, device_);
        mixer_ = DeviceObject<IDrvBMixer>(device_, IID_IDrvBMixer);
        ASSERT_NE(nullptr, mixer_);
        line_ = Line(mixer_, 1);
        source_ = Line(mixer_, 2);
        remote_ = DeviceObject<IDrvRemote>(device_, IID_IDrvRemote);
        corvel_ = DeviceObject<IDrvCorvel>(device_, IID_IDrvCorvel);
        ASSERT_TRUE(line_ && source_ && remote_ && corvel_);
    }
    void TearDown() override {
        for (IUnknown* p :
             std::initializer_list<IUnknown*>{corvel_, remote_, source_, line_, mixer_, device_}) {
            if (p) {
                EXPECT_EQ(0u, p->Release());
            }
        }
        E2eTest::TearDown();
    }

    std::vector<SinkSource> Sources();
    void CheckDelivery(const SinkSource& source);

    IDrvDevice* device_ = nullptr;
    IDrvBMixer* mixer_ = nullptr;
    IDrvBMixerLine* line_ = nullptr;
    IDrvBMixerLine* source_ = nullptr;
    IDrvRemote* remote_ = nullptr;
    IDrvCorvel* corvel_ = nullptr;
};

std::vector<SinkSource> E2eSinkTest::Sources() {
    IDrvBMixerLine* line = line_;
    IDrvBMixerLine* source = source_;
    IDrvBMixer* mixer = mixer_;
    IDrvRemote* remote = remote_;
    IDrvCorvel* corvel = corvel_;
    return {
        MakeSource(
            "line control set", line,
            [line] {
                KxRecord12 control = {};
                control.values[0] = 0x4000;
                return line->Slot5(3, control);
            },
            1, 3),
        MakeSource(
            "line reset", line, [line] { return line->Slot9(); }, 2, 0),
        MakeSource(
            "line routed by its mixer", line,
            [mixer, line, source] { return mixer->Slot5(line, source); }, 3,
            3),  // line 2 routed in: its index + 1
        MakeSource(
            "remote state written", remote,
            [remote] {
                BYTE bytes[5] = {1, 0x11, 0x22, 0x33, 0x44};
                return remote->Slot4(sizeof bytes, bytes);
            },
            0x10, 0x44332211),
        MakeSource(
            "Corvel block written", corvel,
            [corvel] {
                const BYTE input[6] = {1, 2, 3, 4, 5, 6};
                BYTE both[2] = {kSentinelByte, kSentinelByte};
                return corvel->Slot3(1, sizeof input, input, sizeof both, both);
            },
            0x20, 6),
    };
}

void E2eSinkTest::CheckDelivery(const SinkSource& source) {
    RecordingSink sink;
    DWORD cookie = kSentinel;
    ASSERT_EQ(S_OK, source.registerSink(&sink, kValue, kContext, &cookie));
    ASSERT_NE(kSentinel, cookie);
    EXPECT_NE(0u, cookie);
    EXPECT_EQ(1u, driver().Counters().registrations);

    ASSERT_EQ(S_OK, source.change());
    ASSERT_TRUE(sink.WaitFor(1)) << "no notification";
    ASSERT_EQ(S_OK, source.change());
    ASSERT_TRUE(sink.WaitFor(2)) << "no second notification";
    std::vector<SinkEvent> events = sink.Events();
    ASSERT_EQ(2u, events.size());  // one per change
    for (const SinkEvent& e : events) {
        EXPECT_EQ(source.what, e.value0);
        EXPECT_EQ(source.detail, e.value1);
        EXPECT_EQ(kContext, e.context);
        EXPECT_NE(std::this_thread::get_id(), e.thread);
        EXPECT_EQ(events[0].thread, e.thread);  // the one worker
    }

    EXPECT_EQ(S_OK, source.unregisterSink(cookie));
    EXPECT_EQ(0u, driver().Counters().registrations);

    // A witness registered after the cancellation hears two later changes; the worker hands
    // events out in order, so by then any event for the cancelled sink would have arrived.
    RecordingSink witness;
    DWORD witnessCookie = kSentinel;
    ASSERT_EQ(S_OK, source.registerSink(&witness, kValue, kContext + 1, &witnessCookie));
    ASSERT_EQ(S_OK, source.change());
    ASSERT_EQ(S_OK, source.change());
    ASSERT_TRUE(witness.WaitFor(2));
    EXPECT_EQ(S_OK, source.unregisterSink(witnessCookie));
    EXPECT_EQ(2u, sink.Count()) << "an event reached a cancelled sink";
    EXPECT_EQ(2u, witness.Count());
    EXPECT_EQ(kContext + 1, witness.Events()[0].context);

    EXPECT_EQ(0, sink.UnknownCalls());
    EXPECT_EQ(0, witness.UnknownCalls());
    EXPECT_EQ(S_OK, source.unregisterSink(0));

    kxdriver::EventCounters c = driver().Counters();
    EXPECT_EQ(c.queued, c.delivered);
    EXPECT_EQ(0u, c.pending);
    EXPECT_EQ(0u, c.dropped);
}

TEST_F(E2eSinkTest, EveryNotifyingChangeReachesItsSinkOnceOnTheWorker) {
    for (const SinkSource& source : Sources()) {
        SCOPED_TRACE(source.name);
        uint32_t queued = driver().Counters().queued;
        CheckDelivery(source);
        EXPECT_EQ(queued + 4, driver().Counters().queued);
    }
}

TEST_F(E2eSinkTest, RefusesANullSinkOrCookie) {
    RecordingSink sink;
    DWORD cookie = kSentinel;
    EXPECT_EQ(E_POINTER, line_->RegisterSink(nullptr, kValue, kContext, &cookie));
    EXPECT_EQ(kSentinel, cookie);
    EXPECT_EQ(E_POINTER, remote_->RegisterSink(&sink, kValue, kContext, nullptr));
    EXPECT_EQ(0u, driver().Counters().registrations);
}

// The worker's thread cannot be made: the registration fails with the thread's error and the
// driver is left as it was; once threads can be made, the same sink registers and hears.
TEST_F(E2eSinkTest, RegisterSinkWhoseWorkerCannotStartFailsAndRegistersNothing) {
    const RefCounts refs = DriverRefs(driver());
    const uint32_t queued = driver().Counters().queued;
    RecordingSink sink;
    DWORD cookie = kSentinel;
    {
        kxtest::ThreadRefusal noThread;
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY),
                  line_->RegisterSink(&sink, kValue, kContext, &cookie));
    }
    EXPECT_EQ(kSentinel, cookie);
    kxdriver::EventCounters c = driver().Counters();
    EXPECT_EQ(0u, c.registrations);
    EXPECT_EQ(0u, c.heldFetches);
    EXPECT_EQ(refs, DriverRefs(driver()));
    KxRecord12 control = {};
    ASSERT_EQ(S_OK, line_->Slot5(3, control));
    EXPECT_EQ(queued, driver().Counters().queued);  // nobody to notify

    ASSERT_EQ(S_OK, line_->RegisterSink(&sink, kValue, kContext, &cookie));
    EXPECT_EQ(1u, driver().Counters().registrations);
    ASSERT_EQ(S_OK, line_->Slot5(3, control));
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(kContext, sink.Events()[0].context);
    EXPECT_EQ(S_OK, line_->UnregisterSink(cookie));
    EXPECT_EQ(1u, sink.Count());
}

// A registration belongs to the callback manager, not to the proxy it was made on: it outlives
// the proxy and the manager's stop when the last sink proxy goes, and delivery resumes when a
// later registration starts the manager again.
TEST_F(E2eSinkTest, RegistrationOutlivesItsProxyAndTheManagersStop) {
    EXPECT_EQ(0u, corvel_->Release());
    EXPECT_EQ(0u, remote_->Release());
    EXPECT_EQ(0u, source_->Release());
    corvel_ = nullptr;
    remote_ = nullptr;
    source_ = nullptr;

    RecordingSink sink;
    DWORD cookie = kSentinel;
    ASSERT_EQ(S_OK, line_->RegisterSink(&sink, kValue, kContext, &cookie));
    EXPECT_EQ(0u, line_->Release());  // the last sink proxy: the manager stops
    line_ = nullptr;

    ComRef<IDrvBMixerLine> again(Line(mixer_, 1));
    ASSERT_NE(nullptr, again);
    KxRecord12 control = {};
    EXPECT_EQ(S_OK, again->Slot5(6, control));

    RecordingSink starter;
    DWORD starterCookie = kSentinel;
    ASSERT_EQ(S_OK, again->RegisterSink(&starter, 0, 0, &starterCookie));
    ASSERT_TRUE(sink.WaitFor(1));
    std::vector<SinkEvent> events = sink.Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(1u, events[0].value0);
    EXPECT_EQ(6u, events[0].value1);
    EXPECT_EQ(kContext, events[0].context);
    EXPECT_EQ(0u, starter.Count());  // registered after the change

    EXPECT_EQ(S_OK, again->UnregisterSink(cookie));
    EXPECT_EQ(S_OK, again->UnregisterSink(starterCookie));
    EXPECT_EQ(0u, driver().Counters().registrations);
    EXPECT_EQ(0u, again.reset());
}

}  // namespace
}  // namespace kxe2e
