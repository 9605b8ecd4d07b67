// A client callback that records every call: reason, entry, a copy of the entry and of the
// data, the thread, and whether the manager's mutex was held at the time. One recorder is
// current at a time; CallbackProc is a plain function.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <kestrix/kestrix.h>

namespace kxtest {

struct CallbackCall {
    DWORD reason;
    CallbackEntry* entry;
    CallbackEntry seen;
    std::vector<BYTE> data;  // the context block, or an event's payload
    DWORD thread;
    bool mutexHeld;
};

class Recorder {
  public:
    explicit Recorder(HANDLE managerMutex) : mutex_(managerMutex) { current_ = this; }
    ~Recorder() { current_ = nullptr; }

    static DWORD KX_CDECL Callback(DWORD reason, CallbackEntry* entry, void* data) {
        Recorder* self = current_;
        CallbackCall call{reason,
                          entry,
                          *entry,
                          Data(reason, entry, data),
                          GetCurrentThreadId(),
                          self->MutexHeldElsewhere()};
        {
            std::lock_guard<std::mutex> hold(self->lock_);
            self->calls_.push_back(call);
        }
        if (self->action) self->action(reason, entry, data);
        return 0;
    }

    std::vector<CallbackCall> Calls() const {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    std::vector<CallbackCall> CallsOf(DWORD reason) const {
        std::vector<CallbackCall> matching;
        for (const CallbackCall& c : Calls()) {
            if (c.reason == reason) matching.push_back(c);
        }
        return matching;
    }

    // Runs in each call after it is recorded (on the calling thread).
    std::function<void(DWORD reason, CallbackEntry* entry, void* data)> action;

  private:
    static std::vector<BYTE> Data(DWORD reason, const CallbackEntry* entry, const void* data) {
        const BYTE* bytes = static_cast<const BYTE*>(data);
        if (reason != KX_CALLBACK_EVENT)
            return std::vector<BYTE>(bytes, bytes + entry->contextSize);
        // An event's payload is L + 4 bytes; L stands 8 bytes before it in the record.
        DWORD length = 0;
        for (int i = 0; i < 4; ++i) length |= DWORD(bytes[i - 8]) << (8 * i);
        return std::vector<BYTE>(bytes, bytes + length + 4);
    }

    // Another thread tries the mutex without waiting: it fails only while someone owns it.
    bool MutexHeldElsewhere() const {
        DWORD result = 0;
        std::thread probe([&] {
            result = WaitForSingleObject(mutex_, 0);
            if (result == WAIT_OBJECT_0) ReleaseMutex(mutex_);
        });
        probe.join();
        return result == WAIT_TIMEOUT;
    }

    static inline Recorder* current_ = nullptr;
    HANDLE mutex_;
    mutable std::mutex lock_;
    std::vector<CallbackCall> calls_;
};

}  // namespace kxtest
