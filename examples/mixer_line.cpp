// Reads a mixer line's control record (Slot4), sets its first word (Slot5) and reads it back;
// a sink registered on the line hears of the change on the server's worker thread and hands it
// to the main thread, which waits for it.
//   mixer_line [VALUE]   (default 0x1234)
#include <string.h>

#include "connect.h"

namespace {

// The sink: slot 3 of an IUnknown layout. The server takes no reference to it, so it lives on
// the stack of main until its registration is cancelled.
class LineSink : public kestrix::EventSinkBase {
  public:
    LineSink() {
        InitializeCriticalSection(&lock_);
        InitializeConditionVariable(&arrived_);
    }
    ~LineSink() { DeleteCriticalSection(&lock_); }

    // On the worker thread: keep it short, hand the event on and return.
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD value0, DWORD value1, DWORD context) override {
        EnterCriticalSection(&lock_);
        if (!received_) {
            received_ = true;
            event_[0] = value0;
            event_[1] = value1;
            event_[2] = context;
        }
        LeaveCriticalSection(&lock_);
        WakeAllConditionVariable(&arrived_);
        return S_OK;
    }

    // On the main thread: the first event, or false when none came within the wait.
    bool Wait(DWORD milliseconds, DWORD event[3]) {
        EnterCriticalSection(&lock_);
        if (!received_) SleepConditionVariableCS(&arrived_, &lock_, milliseconds);
        bool got = received_;
        memcpy(event, event_, sizeof event_);
        LeaveCriticalSection(&lock_);
        return got;
    }

  private:
    CRITICAL_SECTION lock_;
    CONDITION_VARIABLE arrived_;
    bool received_ = false;
    DWORD event_[3] = {};
};

int Check(const char* what, HRESULT hr) {
    if (SUCCEEDED(hr)) return 0;
    fprintf(stderr, "%s: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const DWORD value = argc > 1 ? strtoul(argv[1], nullptr, 0) : 0x1234;
    const DWORD control = 0;
    Connection connection;
    IDrvAdapterMgr* adapter = connection.Open();
    if (!adapter) return 1;
    IDrvBMixerLine* line = FirstDeviceLine(adapter, 0);
    adapter->Release();
    if (!line) return 1;

    LineSink sink;
    DWORD cookie = 0;
    const DWORD context = 7;  // handed back with every event of this registration
    int failed = Check("RegisterSink", line->RegisterSink(&sink, 0, context, &cookie));

    KxRecord12 record = {};
    if (!failed) failed = Check("Slot4", line->Slot4(control, &record));
    if (!failed)
        printf("control %lu: 0x%08lX\n", static_cast<unsigned long>(control),
               static_cast<unsigned long>(record.values[0]));
    record.values[0] = value;
    if (!failed) failed = Check("Slot5", line->Slot5(control, record));
    KxRecord12 after = {};
    if (!failed) failed = Check("Slot4", line->Slot4(control, &after));
    if (!failed)
        printf("set 0x%08lX, read back 0x%08lX\n", static_cast<unsigned long>(value),
               static_cast<unsigned long>(after.values[0]));

    DWORD event[3];
    if (!failed && sink.Wait(10000, event)) {
        printf("event {%lu, %lu} context %lu\n", static_cast<unsigned long>(event[0]),
               static_cast<unsigned long>(event[1]), static_cast<unsigned long>(event[2]));
    } else if (!failed) {
        fprintf(stderr, "no event\n");
        failed = 1;
    }
    // Unregister returns once a callback under way has ended: the sink may go after it.
    if (cookie) failed |= Check("UnregisterSink", line->UnregisterSink(cookie));
    line->Release();
    return failed || after.values[0] != value;
}
