// The live event list: a virtual list view (LVS_OWNERDATA) over a ring of the latest events,
// newest first. Appending only stores; Refresh, called a few times a second, repaints once, so
// a stream of events neither floods the UI thread nor flickers. Memory stays bounded however
// many events arrive.
#ifndef KXPANEL_EVENT_LIST_H
#define KXPANEL_EVENT_LIST_H

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "event_sink.h"

namespace kxpanel {

class EventList {
  public:
    static const size_t kCapacity = 10000;

    void Create(HWND parent, int id);
    HWND window() const { return list_; }
    // The names of the sources, by node index, for the Source column.
    void SetSourceNames(std::vector<std::wstring> names) { sourceNames_ = std::move(names); }
    void Append(const std::vector<PanelEvent>& events);
    void Clear();
    void SetPaused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }
    // Events received since the last Clear, shown or not (paused, or pushed out of the ring).
    unsigned long long received() const { return received_; }
    void Refresh();
    // LVN_GETDISPINFO: the text of one cell.
    void OnGetDispInfo(NMLVDISPINFOW* info);
    void ScaleColumns(int dpi);
    // The last column takes the width the others leave.
    void FillWidth();

  private:
    const PanelEvent& Row(size_t row) const;

    HWND list_ = nullptr;
    int dpi_ = 96;
    std::vector<PanelEvent> ring_;  // up to kCapacity; next_ is where the next one goes
    size_t next_ = 0;
    unsigned long long received_ = 0;
    bool paused_ = false;
    bool changed_ = false;
    std::vector<std::wstring> sourceNames_;
    wchar_t cell_[128];  // the list view copies a cell's text before asking again
};

// What an event's kind word means, as the driver's protocol lists them.
const wchar_t* EventKindName(DWORD what);

}  // namespace kxpanel

#endif
