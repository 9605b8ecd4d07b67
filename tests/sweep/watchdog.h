// A deadline for each run of the sweep: a run that does not end by then (a hang) ends the test
// binary with a failure that names the run, instead of holding up the suite. Unlike
// support/deadline.h the run stays on the test's own thread, watched from beside it: a run
// counts the process's threads, and a thread per run would still be leaving when the next
// run counts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kxsweep {

class Watchdog {
  public:
    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Expect(std::string run, std::chrono::seconds deadline);
    void Done();

  private:
    void Watch();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string run_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace kxsweep
