// kxctl's event sink: an object with the sink layout of the client header whose OnEvent, called
// on the server's worker thread, records the event, counts it per context and hands it on.
#ifndef KXCTL_EVENT_RECORDER_H
#define KXCTL_EVENT_RECORDER_H

#include <kestrix/kestrix.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "object_tree.h"

namespace kxctl {

class EventRecorder : public IDrvEventSink {
  public:
    using Clock = std::chrono::steady_clock;
    struct Event {
        double seconds;  // since the recorder was made
        DWORD value0;
        DWORD value1;
        DWORD context;
    };

    // `contexts`: contexts are indexes below it, counted apart; `onEvent` runs on the worker,
    // for every event as it arrives.
    explicit EventRecorder(size_t contexts = 0, std::function<void(const Event&)> onEvent = {});

    // The server takes no reference to a sink; the recorder lives on its creator's stack and
    // counts nothing.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD value0, DWORD value1, DWORD context) override;

    uint64_t received() const { return received_.load(std::memory_order_acquire); }
    // False when the deadline passes first.
    bool WaitFor(uint64_t count, Clock::time_point deadline) const;
    std::vector<uint64_t> perContext() const;
    double SecondsSinceStart() const;

  private:
    const Clock::time_point start_ = Clock::now();
    const std::function<void(const Event&)> onEvent_;
    // The sink only counts, so an event costs the worker no lock and wakes no one: a waiter
    // polls. Memory stays the same however many events arrive.
    std::atomic<uint64_t> received_{0};
    std::vector<std::atomic<uint64_t>> perContext_;
};

// RegisterSink / UnregisterSink of a mixer line, remote or Corvel node; E_NOINTERFACE for any
// other interface.
HRESULT RegisterSinkOn(const TreeNode& node, IDrvEventSink* sink, DWORD value, DWORD context,
                       DWORD* cookie);
HRESULT UnregisterSinkOn(const TreeNode& node, DWORD cookie);
bool HasSinks(const TreeNode& node);

}  // namespace kxctl

#endif
