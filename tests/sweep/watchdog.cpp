/*
 * One thread sleeps until Expect arms a deadline, then until that deadline passes. Done only
 * disarms and wakes nobody: the thread wakes at the old deadline, sees armed_ false and waits
 * again.
 */
#include "watchdog.h"

#include <stdio.h>
#include <stdlib.h>

namespace kxsweep {

Watchdog::Watchdog() : thread_([this] { Watch(); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Watchdog::Expect(std::string run, std::chrono::seconds deadline) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        run_ = std::move(run);
        deadline_ = std::chrono::steady_clock::now() + deadline;
        armed_ = true;
    }
    changed_.notify_all();
}

void Watchdog::Done() {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = false;
}

void Watchdog::Watch() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!quit_) {
        if (!armed_) {
            changed_.wait(hold);
            continue;
        }
        // A timeout alone proves nothing: Expect may have set a later deadline before the mutex
        // was reacquired, so the current state is tested again.
        if (changed_.wait_until(hold, deadline_) == std::cv_status::timeout && armed_ &&
            std::chrono::steady_clock::now() >= deadline_) {
            fprintf(stderr, "FAILED: %s did not end by its deadline (a hang)\n", run_.c_str());
            fflush(stderr);
            // Skips destructors and exit handlers, which could block on the hung run.
            _Exit(1);
        }
    }
}

}  // namespace kxsweep
