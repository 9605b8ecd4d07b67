/*
 * Plays a driver inside the test process: the thunks attached under a path route opens, closes,
 * cancels and control calls to this object. Control logs the request, picks an answer and copies
 * it back, while the test scripts and inspects, possibly from another thread. lock_ guards the
 * script, log and counters both sides share; the test's callbacks are copied out under it and
 * called after it is released, so they may block or call back into this object.
 */
#include "support/scripted_device.h"

#include <kxdevice.h>
#include <string.h>

#include <stdexcept>

namespace kxtest {
ScriptedDevice::ScriptedDevice(const char* path) : path_(path) {
    static const KxCancellableDeviceOps ops = {{&OpenThunk, &CloseThunk, &ControlThunk},
                                               &CancelThunk};
    // Throwing from the constructor means the destructor never runs, so a failed attach does not
    // detach the device that already holds the path.
    if (!KxAttachCancellableDevice(path, &ops, this)) {
        throw std::runtime_error("device path already taken");
    }
}

ScriptedDevice::~ScriptedDevice() {
    KxDetachDevice(path_.c_str());
}

void ScriptedDevice::Push(const Answer& answer) {
    std::lock_guard<std::mutex> hold(lock_);
    queued_.push_back(answer);
}

void ScriptedDevice::On(DWORD wireIface, DWORD method, Responder responder) {
    std::lock_guard<std::mutex> hold(lock_);
    rules_.push_back(Rule{wireIface, method, std::move(responder)});
}

void ScriptedDevice::OnAny(Responder responder) {
    std::lock_guard<std::mutex> hold(lock_);
    anyRule_ = std::move(responder);
}

void ScriptedDevice::RefuseOpens(bool refuse) {
    std::lock_guard<std::mutex> hold(lock_);
    refuseOpens_ = refuse;
}

void ScriptedDevice::OnOpen(std::function<bool()> gate) {
    std::lock_guard<std::mutex> hold(lock_);
    openGate_ = std::move(gate);
}

void ScriptedDevice::OnCancel(std::function<void(DWORD thread)> cancel) {
    std::lock_guard<std::mutex> hold(lock_);
    cancel_ = std::move(cancel);
}

std::vector<Exchange> ScriptedDevice::Exchanges() const {
    std::lock_guard<std::mutex> hold(lock_);
    return log_;
}

std::vector<Exchange> ScriptedDevice::ExchangesOf(DWORD wireIface) const {
    std::vector<Exchange> matching;
    // Exchanges() returns a copy made under the lock. Taking lock_ here as well would deadlock, as
    // the mutex is not recursive.
    for (const Exchange& e : Exchanges()) {
        if (e.WireIface() == wireIface) matching.push_back(e);
    }
    return matching;
}

size_t ScriptedDevice::ExchangeCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return log_.size();
}

size_t ScriptedDevice::Opens() const {
    std::lock_guard<std::mutex> hold(lock_);
    return opens_;
}

size_t ScriptedDevice::Closes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return closes_;
}

void ScriptedDevice::ClearLog() {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the log is emptied: handle numbers and the open and close counts run on, and
    // WaitForExchanges counts from here.
    log_.clear();
}

void ScriptedDevice::WaitForExchanges(size_t count) const {
    std::unique_lock<std::mutex> hold(lock_);
    // Control logs an exchange before its responder runs, so this can return while that call is
    // still being answered.
    changed_.wait(hold, [&] { return log_.size() >= count; });
}

void* ScriptedDevice::OpenThunk(void* device) {
    auto* self = static_cast<ScriptedDevice*>(device);
    std::function<bool()> gate;
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        gate = self->openGate_;
    }
    const bool admitted = !gate || gate();
    std::lock_guard<std::mutex> hold(self->lock_);
    // Checked after the gate, so the gate runs even while opens are refused. A refused open uses
    // up no number: if the first is refused, the next one admitted is still handle 1.
    if (self->refuseOpens_ || !admitted) return nullptr;
    return new Handle{self, DWORD(++self->opens_)};
}

void ScriptedDevice::CloseThunk(void* device, void* handle) {
    auto* self = static_cast<ScriptedDevice*>(device);
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        ++self->closes_;
    }
    delete static_cast<Handle*>(handle);
}

void ScriptedDevice::CancelThunk(void* device, void*, DWORD thread) {
    auto* self = static_cast<ScriptedDevice*>(device);
    std::function<void(DWORD)> cancel;
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        cancel = self->cancel_;
    }
    if (cancel) cancel(thread);
}

BOOL ScriptedDevice::ControlThunk(void* device, void* handle, DWORD code, const void* in,
                                  DWORD inLength, void* out, DWORD outLength, DWORD* returned) {
    return static_cast<ScriptedDevice*>(device)->Control(static_cast<Handle*>(handle), code, in,
                                                         inLength, out, outLength, returned);
}

BOOL ScriptedDevice::Control(Handle* handle, DWORD code, const void* in, DWORD inLength, void* out,
                             DWORD outLength, DWORD* returned) {
    const BYTE* request = static_cast<const BYTE*>(in);
    Exchange exchange{handle->number, code, std::vector<BYTE>(request, request + inLength),
                      outLength, GetCurrentThreadId()};
    Answer answer;
    Responder responder;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The answer is taken under the same lock that appends to the log, so with concurrent
        // callers the queue is used up in log order.
        if (!queued_.empty()) {
            answer = queued_.front();
            queued_.erase(queued_.begin());
        } else {
            // No break on a match: the last rule added for a pair wins, so a test can override an
            // earlier one by calling On again.
            for (const Rule& rule : rules_) {
                if (rule.wireIface == exchange.WireIface() && rule.method == exchange.Method()) {
                    responder = rule.responder;
                }
            }
            if (!responder) responder = anyRule_;
        }
        log_.push_back(exchange);
    }
    changed_.notify_all();
    // A responder may block (a held fetch), so it runs without the lock.
    if (responder) answer = responder(exchange);
    if (answer.fail) {
        SetLastError(answer.error);
        return FALSE;
    }
    // A reply longer than the caller's buffer is cut: 12 bytes scripted for a buffer of 8 write 8
    // and report 8.
    DWORD written = DWORD(answer.reply.size() < outLength ? answer.reply.size() : outLength);
    if (written) memcpy(out, answer.reply.data(), written);
    *returned = written;
    return TRUE;
}

}  // namespace kxtest
