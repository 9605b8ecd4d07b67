#include "support/misbehaving_fetches.h"

#include "support/wire_bytes.h"

namespace kxtest {

struct MisbehavingFetches::State {
    Fetch fetch;
    WORD managerId;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::deque<Answer> failures;
    size_t arrived = 0;
    size_t held = 0;
    size_t cancelled = 0;
    size_t cancels = 0;  // cancels asked for, each ending the fetches held at the time
    bool stopped = false;
    bool released = false;

    // {hr 0, count 0, size 12, trailer}
    Answer Empty(DWORD signature) const {
        return Answer::Reply(
            Bytes().U32(0).U32(0).U32(12).U16(managerId).U16(0).U32(signature).U32(0));
    }

    Answer Take() {
        std::unique_lock<std::mutex> hold(lock);
        ++arrived;
        changed.notify_all();
        if (!failures.empty()) {
            Answer answer = failures.front();
            failures.pop_front();
            return answer;
        }
        if (fetch == Fetch::EmptyAtOnce) return Empty(0x5ACEFACE);
        if (fetch == Fetch::RefusedAtOnce) return Empty(0x5ACEFACF);
        ++held;
        const size_t cancelsBefore = cancels;
        changed.notify_all();
        changed.wait(hold, [&] {
            return released || (fetch == Fetch::HeldUntilStop && stopped) ||
                   (fetch != Fetch::HeldPastStop && cancels != cancelsBefore);
        });
        --held;
        if (!released && cancels != cancelsBefore) ++cancelled;
        changed.notify_all();
        return Answer::Fail(ERROR_OPERATION_ABORTED);
    }

    Answer SetStopped(bool value) {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopped = value;
        }
        changed.notify_all();
        return Answer::Reply({});
    }
};

MisbehavingFetches::MisbehavingFetches(ScriptedDevice& device, Fetch fetch, WORD managerId)
    : state_(std::make_shared<State>()) {
    state_->fetch = fetch;
    state_->managerId = managerId;
    std::shared_ptr<State> state = state_;  // the rules may outlive this object
    device.On(7, 3, [state](const Exchange&) { return state->Take(); });
    device.On(7, 4, [state](const Exchange&) { return state->SetStopped(true); });
    device.On(7, 5, [state](const Exchange&) { return state->SetStopped(false); });
    device.OnCancel([state](DWORD) {
        {
            std::lock_guard<std::mutex> hold(state->lock);
            ++state->cancels;
        }
        state->changed.notify_all();
    });
}

MisbehavingFetches::~MisbehavingFetches() {
    Release();
}

void MisbehavingFetches::FailNext(const Answer& answer) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->failures.push_back(answer);
}

void MisbehavingFetches::Release() {
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->released = true;
    }
    state_->changed.notify_all();
}

void MisbehavingFetches::AwaitFetches(size_t count) const {
    std::unique_lock<std::mutex> hold(state_->lock);
    state_->changed.wait(hold, [&] { return state_->arrived >= count; });
}

size_t MisbehavingFetches::Fetches() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->arrived;
}

size_t MisbehavingFetches::Cancelled() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->cancelled;
}

bool MisbehavingFetches::Holding() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->held != 0;
}

}  // namespace kxtest
