// Runs a step that must end: one that outlives its deadline fails the test and ends the test
// program, since a hung thread cannot be recovered and would hold up the suite.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace kxtest {

constexpr std::chrono::seconds kHangDeadline{20};

inline void WithinDeadline(const char* what, std::function<void()> step,
                           std::chrono::seconds deadline = kHangDeadline) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([step, done] {
        step();
        done->set_value();
    }).detach();
    if (finished.wait_for(deadline) == std::future_status::ready) return;
    fprintf(stderr, "%s did not end within %lld s: hang\n", what,
            static_cast<long long>(deadline.count()));
    fflush(stderr);
    _exit(1);
}

}  // namespace kxtest
