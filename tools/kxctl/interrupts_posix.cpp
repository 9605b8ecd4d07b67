#include <signal.h>

#include <atomic>

#include "interrupts.h"

namespace kxctl {
namespace {

const Interrupt kInterrupts[] = {
    {128 + SIGINT, "SIGINT"},
    {128 + SIGTERM, "SIGTERM"},
    {128 + SIGHUP, "SIGHUP"},
};

std::atomic<const Interrupt*> received{nullptr};
static_assert(std::atomic<const Interrupt*>::is_always_lock_free, "set from a signal handler");

void OnSignal(int signal) {
    for (const Interrupt& i : kInterrupts) {
        if (i.exitStatus == 128 + signal) received.store(&i);
    }
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    // SA_RESETHAND: a second signal finds the default action again.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const Interrupt& i : kInterrupts) sigaction(i.exitStatus - 128, &action, nullptr);
}

const Interrupt* ReceivedInterrupt() {
    return received.load();
}

void ReportBrokenPipes() {
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace kxctl
