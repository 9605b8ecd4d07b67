// A driver whose fetches misbehave, for the callback manager's worker on a ScriptedDevice:
// it answers each fetch at once with success and nothing (an empty block, or one it refuses),
// or holds it and ignores the stop message (its cancel may or may not end it), or fails the
// fetches it is told to fail, in order, before it goes on holding them as a driver should.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "support/scripted_device.h"

namespace kxtest {

class MisbehavingFetches {
  public:
    enum class Fetch {
        EmptyAtOnce,    // an accepted block of no records, at once
        RefusedAtOnce,  // a block without the signature, at once
        HeldPastStop,   // held; neither the stop message nor a cancel ends it
        CancelledOnly,  // held; the stop message does not end it, a cancel does
        HeldUntilStop,  // held until the stop message, as a driver should
    };

    // managerId: the low 16 bits the trailer of an accepted block names.
    MisbehavingFetches(ScriptedDevice& device, Fetch fetch, WORD managerId);
    ~MisbehavingFetches();  // lets every held fetch go
    MisbehavingFetches(const MisbehavingFetches&) = delete;
    MisbehavingFetches& operator=(const MisbehavingFetches&) = delete;

    // The next fetches fail with these answers, one each, before the behaviour above.
    void FailNext(const Answer& answer);
    // Lets the fetches that are held go: they fail with ERROR_OPERATION_ABORTED.
    void Release();

    void AwaitFetches(size_t count) const;
    size_t Fetches() const;
    size_t Cancelled() const;  // held fetches that a cancel ended
    bool Holding() const;      // a fetch is held now

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kxtest
