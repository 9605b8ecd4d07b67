// Eight client threads on shared objects while the driver emits events: proxies of the same ids
// built, queried and released at once; sinks registered and unregistered, each freed as soon as
// its Unregister returns; sinks that release a proxy and register another sink from their
// callbacks. Bounded by KX_STRESS_SECONDS (default 5).
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <kestrix/com_ref.h>

#include "e2e_fixture.h"
#include "support/deadline.h"

namespace kxe2e {
namespace {

constexpr int kClients = 8;
constexpr DWORD kLines = 4;
constexpr DWORD kEventsPerSecond = 2000;

std::chrono::seconds StressDuration() {
    const char* text = getenv("KX_STRESS_SECONDS");
    int seconds = text ? atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 5);
}

struct Tally {
    std::atomic<long> failedCalls{0};
    std::atomic<long> lateEvents{0};  // delivered after the sink's Unregister had returned
    std::atomic<long> events{0};
    std::atomic<long> registrations{0};

    void Check(HRESULT hr) {
        if (FAILED(hr)) ++failedCalls;
    }
};

// A sink whose Unregister has returned is freed at once by its owner; an event that still came
// would land on freed memory (ASan reports it) or, in the moment between, count as late.
class StressSink final : public kestrix::EventSinkBase {
  public:
    explicit StressSink(Tally& tally) : tally_(tally) {}
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD, DWORD, DWORD) override {
        if (unregistered_) ++tally_.lateEvents;
        ++tally_.events;
        if (reentrant_) Reenter();
        std::lock_guard<std::mutex> hold(lock_);
        seen_ = true;
        arrived_.notify_all();
        return S_OK;
    }

    // Gives the worker a chance to deliver before the owner unregisters; not a check.
    void AwaitAnEvent(std::chrono::milliseconds patience) {
        std::unique_lock<std::mutex> hold(lock_);
        arrived_.wait_for(hold, patience, [&] { return seen_; });
    }

    // From its first event on the worker, the sink gives back the extra line reference it holds
    // and registers a child sink on another line; the owner undoes the child later.
    void MakeReentrant(IDrvBMixerLine* held, IDrvBMixerLine* other) {
        held_ = held;
        other_ = other;
        reentrant_ = true;
    }

    // Unregister has returned: no event may come from now on.
    void Unregistered() { unregistered_ = true; }

    // What the callback left for the owner: the child's line, sink and cookie.
    void TakeChild(IDrvBMixerLine** line, StressSink** sink, DWORD* cookie) {
        std::lock_guard<std::mutex> hold(lock_);
        *line = childLine_;
        *sink = child_;
        *cookie = childCookie_;
        childLine_ = nullptr;
        child_ = nullptr;
    }
    // The reference a reentrant sink had not given back yet, if it saw no event.
    IDrvBMixerLine* TakeHeld() {
        std::lock_guard<std::mutex> hold(lock_);
        IDrvBMixerLine* held = held_;
        held_ = nullptr;
        return held;
    }

  private:
    void Reenter() {
        std::lock_guard<std::mutex> hold(lock_);
        reentrant_ = false;
        if (held_) tally_.Check(held_->Release() == 0 ? E_UNEXPECTED : S_OK);
        held_ = nullptr;
        auto* child = new StressSink(tally_);
        DWORD cookie = 0;
        HRESULT hr = other_->RegisterSink(child, 7, 0, &cookie);
        tally_.Check(hr);
        if (FAILED(hr)) {
            delete child;
            other_->Release();
            return;
        }
        ++tally_.registrations;
        child_ = child;
        childLine_ = other_;
        childCookie_ = cookie;
    }

    Tally& tally_;
    std::atomic<bool> unregistered_{false};
    std::atomic<bool> reentrant_{false};
    std::mutex lock_;
    std::condition_variable arrived_;
    bool seen_ = false;
    IDrvBMixerLine* held_ = nullptr;
    IDrvBMixerLine* other_ = nullptr;
    IDrvBMixerLine* childLine_ = nullptr;
    StressSink* child_ = nullptr;
    DWORD childCookie_ = 0;
};

class E2eStressTest : public E2eTest {
  protected:
    // Each step builds its own proxies of shared ids and releases them again.
    void ClientRound(int client, DWORD round) {
        IDrvDevice* device = nullptr;
        tally_.Check(root_->Slot3(round % 2, &device));
        if (!device) return;
        IUnknown* unknown = nullptr;
        tally_.Check(device->QueryInterface(IID_IDrvDevice, reinterpret_cast<void**>(&unknown)));
        if (unknown) unknown->Release();
        IDrvBMixer* mixer = nullptr;
        tally_.Check(device->Slot3(IID_IDrvBMixer, reinterpret_cast<void**>(&mixer)));
        device->Release();
        if (!mixer) return;
        IDrvBMixerLine* line = nullptr;
        IDrvBMixerLine* other = nullptr;
        tally_.Check(mixer->Slot4((client + round) % kLines, &line));
        tally_.Check(mixer->Slot4((client + round + 1) % kLines, &other));
        mixer->Release();
        if (!line || !other) {
            if (line) line->Release();
            if (other) other->Release();
            return;
        }
        KxRecord12 control = {};
        control.values[0] = round;
        tally_.Check(line->Slot5(round % 8, control));  // a change: events to every sink of it

        auto* sink = new StressSink(tally_);
        const bool reentrant = round % 3 == 0;
        if (reentrant) {
            line->AddRef();   // given back by the sink's callback
            other->AddRef();  // kept by the child registration
            sink->MakeReentrant(line, other);
        }
        DWORD cookie = 0;
        HRESULT hr = line->RegisterSink(sink, round, DWORD(client), &cookie);
        tally_.Check(hr);
        if (SUCCEEDED(hr)) {
            ++tally_.registrations;
            tally_.Check(line->Slot5((round + 1) % 8, control));
            if (reentrant) sink->AwaitAnEvent(std::chrono::milliseconds(200));
            tally_.Check(line->UnregisterSink(cookie));
        }
        sink->Unregistered();
        if (reentrant) {
            IDrvBMixerLine* childLine = nullptr;
            StressSink* child = nullptr;
            DWORD childCookie = 0;
            sink->TakeChild(&childLine, &child, &childCookie);
            if (IDrvBMixerLine* held = sink->TakeHeld()) {  // no event came: nothing was done
                held->Release();
                other->Release();
            }
            if (child) {
                tally_.Check(childLine->UnregisterSink(childCookie));
                child->Unregistered();
                delete child;
                childLine->Release();
            }
        }
        delete sink;
        other->Release();
        line->Release();
    }

    Tally tally_;
};

TEST_F(E2eStressTest, EightClientsShareObjectsAndSinksWhileTheDriverEmits) {
    ASSERT_EQ(S_OK, driver().StartActivity(kEventsPerSecond));
    const auto until = std::chrono::steady_clock::now() + StressDuration();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([this, c, until] {
            for (DWORD round = 0; std::chrono::steady_clock::now() < until; ++round) {
                ClientRound(c, round);
            }
        });
    }
    kxtest::WithinDeadline(
        "the clients",
        [&] {
            for (std::thread& t : clients) t.join();
        },
        StressDuration() + kxtest::kHangDeadline);
    EXPECT_EQ(S_OK, driver().StopActivity());

    EXPECT_EQ(0, tally_.failedCalls.load());
    EXPECT_EQ(0, tally_.lateEvents.load());
    EXPECT_GT(tally_.registrations.load(), 0);
    EXPECT_GT(tally_.events.load(), 0);
    RecordProperty("registrations", int(tally_.registrations.load()));
    RecordProperty("events", int(tally_.events.load()));
    printf("stress: %ld registrations, %ld events, %ld failed calls, %ld late events\n",
           tally_.registrations.load(), tally_.events.load(), tally_.failedCalls.load(),
           tally_.lateEvents.load());
    kxtest::WithinDeadline("the release and unload", [this] { EndClean(); });
}

}  // namespace
}  // namespace kxe2e
