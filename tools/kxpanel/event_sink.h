// The panel's notification sink. The server calls OnEvent on its worker thread, where no window
// may be touched: the sink copies the event into a bounded queue under its lock and posts one
// message to the UI thread when the queue stops being empty; the UI thread takes the queue.
// After Detach returns no message is posted and no event kept, so a window can go at once.
#ifndef KXPANEL_EVENT_SINK_H
#define KXPANEL_EVENT_SINK_H

#include <kestrix/kestrix.h>

#include <vector>

namespace kxpanel {

struct PanelEvent {
    FILETIME time;  // of arrival, UTC
    DWORD what;     // the event's first payload word: its kind
    DWORD detail;   // its second
    DWORD source;   // the registration's context: the source's node index
};

class EventSink : public IDrvEventSink {
  public:
    // Events beyond this many, not yet taken, are counted as lost instead of kept.
    static const size_t kMaxQueued = 65536;

    EventSink();
    ~EventSink();
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    // From now on events are posted to `window` as `message` (no parameters).
    void Attach(HWND window, UINT message);
    void Detach();
    // On the UI thread: the events queued since the last call, oldest first; *lost counts those
    // the queue had no room for.
    void Take(std::vector<PanelEvent>* events, size_t* lost);

    // The server takes no reference to a sink: it lives as long as its owner, who unregisters
    // it before it goes.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD value0, DWORD value1, DWORD context) override;

  private:
    CRITICAL_SECTION lock_;
    HWND window_ = nullptr;  // the lock guards every member below
    UINT message_ = 0;
    bool posted_ = false;  // a message is on its way and the queue not yet taken
    std::vector<PanelEvent> queue_;
    size_t lost_ = 0;
};

}  // namespace kxpanel

#endif
