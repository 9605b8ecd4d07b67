// The fake kernel of the tests: a device attached through KxAttachDevice that records every
// open, close and exchange, and answers from a script.
//
// Answers are chosen in this order: the next queued answer (Push...), then a rule for the
// request's {WireIface, method} (On), then the rule for any other request (OnAny), else success
// with nothing written (the reply keeps its zero fill, so it reads as hr 0 with zero outputs).
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/wire_bytes.h"

namespace kxtest {

constexpr char kNtPath[] = "\\\\.\\QXPROXY\\IDriver";
constexpr char kLegacyPath[] = "\\\\.\\kestrix";

struct Exchange {
    DWORD handle;  // which open this came through: 1 for the first open, 2 for the second...
    DWORD code;
    std::vector<BYTE> request;
    DWORD replyLength;  // the length the caller offered
    DWORD thread;       // GetCurrentThreadId of the caller

    DWORD WireIface() const { return ReadU32(request, 0); }
    DWORD Method() const { return ReadU32(request, 4); }
    DWORD ObjectId() const { return ReadU32(request, 8); }
};

struct Answer {
    bool fail = false;            // DeviceIoControl returns FALSE ...
    DWORD error = ERROR_SUCCESS;  // ... with this last error
    std::vector<BYTE> reply;      // bytes written from the start of the reply, at most its length

    static Answer Reply(const std::vector<BYTE>& bytes) { return Answer{false, 0, bytes}; }
    static Answer Fail(DWORD error) { return Answer{true, error, {}}; }
};

using Responder = std::function<Answer(const Exchange&)>;

class ScriptedDevice {
  public:
    explicit ScriptedDevice(const char* path = kNtPath);
    ~ScriptedDevice();  // detaches; open handles keep working until closed
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    // Script
    void Push(const Answer& answer);  // answers the next exchange that has no queued answer yet
    void PushReply(const std::vector<BYTE>& reply) { Push(Answer::Reply(reply)); }
    void On(DWORD wireIface, DWORD method, Responder responder);
    void OnAny(Responder responder);  // null removes it
    void RefuseOpens(bool refuse);
    // Runs at every open, outside the device's lock (it may block); false refuses that open.
    void OnOpen(std::function<bool()> gate);
    // CancelSynchronousIo of a thread in a call on this device runs cancel(thread).
    void OnCancel(std::function<void(DWORD thread)> cancel);

    // Record
    std::vector<Exchange> Exchanges() const;
    std::vector<Exchange> ExchangesOf(DWORD wireIface) const;
    size_t ExchangeCount() const;
    size_t Opens() const;
    size_t Closes() const;
    size_t OpenHandles() const { return Opens() - Closes(); }
    void ClearLog();

    // Blocks until at least count exchanges have been made (for exchanges on other threads).
    void WaitForExchanges(size_t count) const;

  private:
    struct Handle {
        ScriptedDevice* device;
        DWORD number;
    };
    static void* OpenThunk(void* device);
    static void CloseThunk(void* device, void* handle);
    static void CancelThunk(void* device, void* handle, DWORD thread);
    static BOOL ControlThunk(void* device, void* handle, DWORD code, const void* in, DWORD inLength,
                             void* out, DWORD outLength, DWORD* returned);
    BOOL Control(Handle* handle, DWORD code, const void* in, DWORD inLength, void* out,
                 DWORD outLength, DWORD* returned);

    std::string path_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<Exchange> log_;
    std::vector<Answer> queued_;
    struct Rule {
        DWORD wireIface;
        DWORD method;
        Responder responder;
    };
    std::vector<Rule> rules_;
    Responder anyRule_;
    size_t opens_ = 0;
    size_t closes_ = 0;
    bool refuseOpens_ = false;
    std::function<bool()> openGate_;
    std::function<void(DWORD)> cancel_;
};

}  // namespace kxtest
