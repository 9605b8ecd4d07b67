// Plays the driver's side of the callback manager's worker on a ScriptedDevice: a fetch
// (WireIface 7, method 3) is held until the test hands it an answer, and fails once a stop
// message (method 4) has arrived; a start message (method 5) ends the stopped state. So a test
// steps the worker block by block without sleeping.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "support/scripted_device.h"

namespace kxtest {

class EventFeed {
  public:
    static constexpr DWORD kWire = 7, kFetch = 3, kStop = 4, kStart = 5;

    explicit EventFeed(ScriptedDevice& device) : state_(std::make_shared<State>()) {
        std::shared_ptr<State> state = state_;  // the rules may outlive the feed
        device.On(kWire, kFetch, [state](const Exchange&) { return state->Fetch(); });
        device.On(kWire, kStop, [state](const Exchange&) { return state->SetStopped(true); });
        device.On(kWire, kStart, [state](const Exchange&) { return state->SetStopped(false); });
        device.OnCancel([state](DWORD) { state->Cancel(); });
    }
    ~EventFeed() { state_->SetStopped(true); }
    EventFeed(const EventFeed&) = delete;
    EventFeed& operator=(const EventFeed&) = delete;

    // Waits for a held fetch, answers it, and returns once the worker has taken the answer.
    void Hand(const Answer& answer) {
        std::unique_lock<std::mutex> hold(state_->lock);
        state_->changed.wait(hold, [&] { return state_->Held(); });
        const size_t taken = state_->answered + 1;
        state_->pending = std::make_unique<Answer>(answer);
        state_->changed.notify_all();
        state_->changed.wait(hold, [&] { return state_->answered >= taken; });
    }

    // Hand, then wait for the worker's next fetch: by then it has dealt with the whole block.
    void Deliver(const Answer& answer) {
        size_t next;
        {
            std::unique_lock<std::mutex> hold(state_->lock);
            state_->changed.wait(hold, [&] { return state_->Held(); });
            next = state_->arrived + 1;
        }
        Hand(answer);
        std::unique_lock<std::mutex> hold(state_->lock);
        state_->changed.wait(hold, [&] { return state_->arrived >= next; });
    }

    // Waits until count fetches have arrived in all.
    void AwaitFetches(size_t count) {
        std::unique_lock<std::mutex> hold(state_->lock);
        state_->changed.wait(hold, [&] { return state_->arrived >= count; });
    }

    size_t Fetches() const {
        std::lock_guard<std::mutex> hold(state_->lock);
        return state_->arrived;
    }

    // What a stop message does to the fetches, for a test's own stop rule.
    Answer StopFetches() { return state_->SetStopped(true); }

    // Held fetches that a cancel failed.
    size_t Cancelled() const {
        std::lock_guard<std::mutex> hold(state_->lock);
        return state_->cancelled;
    }

  private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        size_t arrived = 0;
        size_t answered = 0;
        size_t aborted = 0;  // failed by a stop or a cancel: these are no longer held either
        size_t cancelled = 0;
        bool cancelling = false;
        bool stopped = false;
        std::unique_ptr<Answer> pending;

        bool Held() const { return arrived > answered + aborted; }

        Answer Fetch() {
            std::unique_lock<std::mutex> hold(lock);
            ++arrived;
            changed.notify_all();
            changed.wait(hold, [&] { return stopped || cancelling || pending; });
            if (stopped || cancelling) {
                if (cancelling) ++cancelled;
                cancelling = false;
                ++aborted;
                changed.notify_all();
                return Answer::Fail(ERROR_OPERATION_ABORTED);
            }
            Answer answer = *pending;
            pending.reset();
            ++answered;
            changed.notify_all();
            return answer;
        }

        // Like a driver's cancel routine: only a fetch already held is failed.
        void Cancel() {
            {
                std::lock_guard<std::mutex> hold(lock);
                if (!Held()) return;
                cancelling = true;
            }
            changed.notify_all();
        }

        Answer SetStopped(bool value) {
            {
                std::lock_guard<std::mutex> hold(lock);
                stopped = value;
            }
            changed.notify_all();
            return Answer::Reply({});  // hr 0
        }
    };

    std::shared_ptr<State> state_;
};

}  // namespace kxtest
