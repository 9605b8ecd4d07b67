#include "event_writer.h"

#include <chrono>
#include <thread>

#include "failure.h"
#include "output.h"

namespace kxctl {
namespace {

const size_t kBlockBytes = 64 * 1024;

}  // namespace

EventWriter::EventWriter(EventRing& ring, const EventLines& lines)
    : ring_(ring), lines_(lines), buffer_(kBlockBytes + lines.MaxLine()) {
    thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    if (!thread_) throw Failure("cannot start the thread that prints events");
}

DWORD WINAPI EventWriter::Main(LPVOID self) {
    static_cast<EventWriter*>(self)->Run();
    return 0;
}

void EventWriter::Finish() {
    if (!thread_) return;
    finishing_.store(true, std::memory_order_release);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

void EventWriter::Run() {
    while (!failed()) {
        if (WriteReady()) continue;
        // Idle: what is formatted goes out now, and the next run gathers for a millisecond.
        if (!Flush()) break;
        if (finishing_.load(std::memory_order_acquire) && ring_.Empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool EventWriter::WriteReady() {
    const EventRecord* first;
    size_t ready = ring_.Peek(&first);
    if (!ready) return false;
    for (size_t i = 0; i < ready; ++i) {
        used_ = size_t(lines_.Append(buffer_.data() + used_, first[i]) - buffer_.data());
        ++buffered_;
        if (used_ >= kBlockBytes && !Flush()) return true;
    }
    ring_.Pop(ready);
    return true;
}

bool EventWriter::Flush() {
    bool written = WriteOut(buffer_.data(), used_);
    if (written) printed_.fetch_add(buffered_, std::memory_order_release);
    used_ = 0;
    buffered_ = 0;
    if (!written) failed_.store(true, std::memory_order_release);
    return written;
}

}  // namespace kxctl
