// The events between the sink, on the server's worker thread, and the writer thread: a ring of
// fixed size (a power of two; the indexes wrap) with one producer and one consumer, so the sink
// neither locks nor allocates.
#ifndef KXCTL_EVENT_RING_H
#define KXCTL_EVENT_RING_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <vector>

namespace kxctl {

struct EventRecord {
    uint64_t nanoseconds;  // since the watch began: the time its block of events arrived
    uint32_t value0;
    uint32_t value1;
    uint32_t context;
};

class EventRing {
  public:
    explicit EventRing(size_t capacityLog2) : slots_(size_t(1) << capacityLog2) {}

    // Producer.
    bool Full() const { return head_.load(std::memory_order_relaxed) - Tail() == slots_.size(); }
    bool Empty() const { return head_.load(std::memory_order_relaxed) == Tail(); }
    // The caller checked that it is not Full.
    void Push(const EventRecord& record) {
        uint32_t head = head_.load(std::memory_order_relaxed);
        slots_[head & (slots_.size() - 1)] = record;
        head_.store(head + 1, std::memory_order_release);
    }

    // Consumer: the records ready, as one contiguous run (the rest follow after Pop).
    size_t Peek(const EventRecord** first) const {
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        uint32_t ready = head_.load(std::memory_order_acquire) - tail;
        size_t at = size_t(tail & (slots_.size() - 1));
        *first = &slots_[at];
        return size_t(ready < slots_.size() - at ? ready : slots_.size() - at);
    }
    void Pop(size_t count) {
        tail_.store(tail_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

  private:
    uint32_t Tail() const { return tail_.load(std::memory_order_acquire); }

    std::vector<EventRecord> slots_;
    alignas(64) std::atomic<uint32_t> head_{0};
    alignas(64) std::atomic<uint32_t> tail_{0};
};

}  // namespace kxctl

#endif
