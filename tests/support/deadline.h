// Runs a step that must end: one that outlives its deadline fails the test and ends the test
// program, since a hung thread cannot be recovered and would hold up the suite.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kxtest {

constexpr std::chrono::seconds kHangDeadline{20};

// A mutex and a condition rather than a future, so that race checkers (drd) see the step's
// writes ordered before the caller's reads.
inline void WithinDeadline(const char* what, std::function<void()> step,
                           std::chrono::seconds deadline = kHangDeadline) {
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    std::thread([step, state] {
        step();
        std::lock_guard<std::mutex> hold(state->lock);
        state->done = true;
        state->changed.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(state->lock);
    if (state->changed.wait_for(hold, deadline, [&] { return state->done; })) return;
    fprintf(stderr, "%s did not end within %lld s: hang\n", what,
            static_cast<long long>(deadline.count()));
    fflush(stderr);
    _exit(1);
}

}  // namespace kxtest
