// What ends a running watch from outside: SIGINT, SIGTERM and SIGHUP on Linux; Ctrl-C,
// Ctrl-Break, the console's close, logoff and shutdown on Windows. Once caught, the first of them
// only sets a flag the watch polls, so it can stop what it started and print its summary; a
// second one ends the process as it would have.
#ifndef KXCTL_INTERRUPTS_H
#define KXCTL_INTERRUPTS_H

namespace kxctl {

struct Interrupt {
    int exitStatus;    // 128 + the signal's number; on Windows that of the nearest signal
    const char* name;  // "SIGINT", "Ctrl-C", ...
};

void CatchInterrupts();
// Null until one of them arrived.
const Interrupt* ReceivedInterrupt();

// A closed pipe on standard output is a write error kxctl reports, not a signal that kills it.
void ReportBrokenPipes();

}  // namespace kxctl

#endif
