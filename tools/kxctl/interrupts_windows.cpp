#include <windows.h>

#include <atomic>

#include "interrupts.h"

namespace kxctl {
namespace {

// The exit statuses of the signals a POSIX shell would name: SIGINT, SIGQUIT (which Ctrl-Break
// is in spirit), SIGHUP (the terminal went away) and SIGTERM.
const Interrupt kCtrlC = {130, "Ctrl-C"};
const Interrupt kCtrlBreak = {131, "Ctrl-Break"};
const Interrupt kClose = {129, "console close"};
const Interrupt kEndOfSession = {143, "logoff or shutdown"};

std::atomic<const Interrupt*> received{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const Interrupt* interrupt = event == CTRL_C_EVENT       ? &kCtrlC
                                 : event == CTRL_BREAK_EVENT ? &kCtrlBreak
                                 : event == CTRL_CLOSE_EVENT ? &kClose
                                                             : &kEndOfSession;
    const Interrupt* none = nullptr;
    if (!received.compare_exchange_strong(none, interrupt)) return FALSE;  // the default: exit
    if (interrupt == &kCtrlC || interrupt == &kCtrlBreak) return TRUE;
    // The process ends when this handler returns: it waits while the watch ends and exits (the
    // system allows about 5 s).
    Sleep(10000);
    return TRUE;
}

}  // namespace

void CatchInterrupts() {
    // A process started in a new process group begins with Ctrl-C ignored; a watch hears it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

const Interrupt* ReceivedInterrupt() {
    return received.load();
}

void ReportBrokenPipes() {}

}  // namespace kxctl
