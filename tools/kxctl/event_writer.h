// The thread that prints a watch's events: it takes them from the ring in runs, formats them
// into a buffer and writes the buffer to standard output in blocks, off the server's worker.
#ifndef KXCTL_EVENT_WRITER_H
#define KXCTL_EVENT_WRITER_H

#include <stdint.h>

#include <windows.h>

#include <atomic>
#include <vector>

#include "event_lines.h"
#include "event_ring.h"

namespace kxctl {

class EventWriter {
  public:
    EventWriter(EventRing& ring, const EventLines& lines);
    ~EventWriter() { Finish(); }
    EventWriter(const EventWriter&) = delete;
    EventWriter& operator=(const EventWriter&) = delete;

    // Prints what the ring still holds, then ends the thread. The caller has stopped the
    // producer first.
    void Finish();
    // Whether a write failed (the thread then stops taking events).
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // Events written to standard output.
    uint64_t printed() const { return printed_.load(std::memory_order_acquire); }

  private:
    static DWORD WINAPI Main(LPVOID self);
    void Run();
    // Formats and writes what is ready; false when nothing was.
    bool WriteReady();
    bool Flush();

    EventRing& ring_;
    const EventLines& lines_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    uint64_t buffered_ = 0;  // events formatted into the buffer, not yet written
    std::atomic<bool> finishing_{false};
    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> printed_{0};
    HANDLE thread_ = nullptr;  // a Win32 thread: the Windows build's C++ library has no std::thread
};

}  // namespace kxctl

#endif
