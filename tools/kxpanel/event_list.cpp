/*
 * Shows events through a list view that stores no rows itself. Append writes to the ring and marks
 * it changed, Refresh gives the control the new row count and invalidates it, and the control then
 * asks for each visible cell through OnGetDispInfo, which finds the event with Row. Create must
 * come before the calls that touch the window. Nothing here is locked, so all calls belong on the
 * window's thread.
 */
#include "event_list.h"

#include <stdio.h>

namespace kxpanel {
namespace {

struct Column {
    const wchar_t* title;
    int width;  // at 96 dpi
};

const Column kColumns[] = {
    {L"Time", 110},
    {L"Source", 200},
    {L"Event", 140},
    {L"Values", 150},  // then as wide as the list leaves it
};

}  // namespace

// An unlisted kind gives "other"; its number can still be read in the Values column.
const wchar_t* EventKindName(DWORD what) {
    switch (what) {
        case 0x01:
            return L"control set";
        case 0x02:
            return L"line reset";
        case 0x03:
            return L"line routed";
        case 0x10:
            return L"remote state";
        case 0x20:
            return L"Corvel block";
        case 0xAC:
            return L"activity tick";
        default:
            return L"other";
    }
}

// The list starts with no size, so the parent's layout has to place it. Column widths are those
// for 96 dpi until ScaleColumns is called.
void EventList::Create(HWND parent, int id) {
    list_ =
        CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                            LVS_SHOWSELALWAYS | LVS_SINGLESEL,
                        0, 0, 0, 0, parent, reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int i = 0; i < int(sizeof kColumns / sizeof kColumns[0]); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = const_cast<wchar_t*>(kColumns[i].title);
        column.cx = kColumns[i].width;
        column.iSubItem = i;
        ListView_InsertColumn(list_, i, &column);
    }
}

// At 144 dpi the 200 wide Source column becomes 300. This also resets the last column to its least
// width, so FillWidth has to follow; it uses the dpi kept here.
void EventList::ScaleColumns(int dpi) {
    dpi_ = dpi;
    for (int i = 0; i < int(sizeof kColumns / sizeof kColumns[0]); ++i) {
        ListView_SetColumnWidth(list_, i, MulDiv(kColumns[i].width, dpi, 96));
    }
}

void EventList::FillWidth() {
    const int last = int(sizeof kColumns / sizeof kColumns[0]) - 1;
    RECT client;
    GetClientRect(list_, &client);
    int width = client.right;
    // In a client area 800 wide at 96 dpi the first three columns take 110 + 200 + 140 = 450,
    // which leaves 350 for the last.
    for (int i = 0; i < last; ++i) width -= ListView_GetColumnWidth(list_, i);
    // Room for the vertical scroll bar that the first screenful of events brings.
    if (!(GetWindowLongW(list_, GWL_STYLE) & WS_VSCROLL)) {
        // Once the scroll bar is shown, the client area already excludes it, so its width is taken
        // off only before that.
        width -= GetSystemMetricsForDpi(SM_CXVSCROLL, UINT(dpi_));
    }
    const int least = MulDiv(kColumns[last].width, dpi_, 96);
    ListView_SetColumnWidth(list_, last, width > least ? width : least);
}

void EventList::Append(const std::vector<PanelEvent>& events) {
    // Counted before the pause check. Events that arrive during a pause are not kept, so they do
    // not appear when it ends.
    received_ += events.size();
    if (paused_) return;
    for (const PanelEvent& event : events) {
        if (ring_.size() < kCapacity) {
            ring_.push_back(event);
        } else {
            ring_[next_] = event;
        }
        // While the ring grows, next_ equals its size; after the 10000th event it wraps to 0, the
        // oldest entry, which the next event overwrites.
        next_ = (next_ + 1) % kCapacity;
    }
    changed_ = changed_ || !events.empty();
}

void EventList::Clear() {
    ring_.clear();
    next_ = 0;
    received_ = 0;
    // Forces the repaint below even if nothing was appended since the last one.
    changed_ = true;
    Refresh();
}

void EventList::Refresh() {
    if (!changed_) return;
    changed_ = false;
    // Rows are numbered from the newest, so every row may have changed: one repaint of the
    // whole list, double buffered.
    ListView_SetItemCountEx(list_, ring_.size(), LVSICF_NOSCROLL);
    InvalidateRect(list_, nullptr, FALSE);
}

// Row 0 is the newest event, and row must be below ring_.size(). In a full ring with next_ at 3
// the newest is at 2, and row 5 is at (2 + 10000 - 5) % 10000 = 9997. Adding kCapacity first keeps
// the unsigned subtraction from going below zero.
const PanelEvent& EventList::Row(size_t row) const {
    size_t newest = (next_ + kCapacity - 1) % kCapacity;
    return ring_[(newest + kCapacity - row) % kCapacity];
}

void EventList::OnGetDispInfo(NMLVDISPINFOW* info) {
    LVITEMW& item = info->item;
    if (!(item.mask & LVIF_TEXT) || item.iItem < 0 || size_t(item.iItem) >= ring_.size()) return;
    const PanelEvent& event = Row(size_t(item.iItem));
    // Leaves the cell blank when the source has no name.
    cell_[0] = 0;
    switch (item.iSubItem) {
        case 0: {
            FILETIME local;
            SYSTEMTIME t;
            FileTimeToLocalFileTime(&event.time, &local);
            FileTimeToSystemTime(&local, &t);
            swprintf(cell_, sizeof cell_ / sizeof cell_[0], L"%02u:%02u:%02u.%03u", t.wHour,
                     t.wMinute, t.wSecond, t.wMilliseconds);
            break;
        }
        case 1:
            if (event.source < sourceNames_.size()) {
                swprintf(cell_, sizeof cell_ / sizeof cell_[0], L"%ls",
                         sourceNames_[event.source].c_str());
            }
            break;
        case 2:
            swprintf(cell_, sizeof cell_ / sizeof cell_[0], L"%ls", EventKindName(event.what));
            break;
        default:
            // Kind in hex, then detail in decimal: 0x10 with 3 reads "0x10, 3".
            swprintf(cell_, sizeof cell_ / sizeof cell_[0], L"0x%02lX, %lu", event.what,
                     event.detail);
            break;
    }
    item.pszText = cell_;
}

}  // namespace kxpanel
