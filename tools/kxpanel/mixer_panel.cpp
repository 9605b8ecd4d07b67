/*
 * Keeps a fixed set of slider rows, made once by Create and then only shown, hidden, moved or
 * updated. Show sets how many rows are in use, and ControlOf answers for those alone. Values come
 * in through SetValue and ShowValue and the user's go out through Position; the caller does all
 * the driver work. Create must run before the others, which send messages to the rows' windows.
 */
#include "mixer_panel.h"

#include <commctrl.h>
#include <stdio.h>

#include "control_ids.h"

namespace kxpanel {
namespace {

const DWORD kMaxLevel = 0xFFFF;
const int kLineStep = 0x100;   // an arrow key
const int kPageStep = 0x1000;  // Page Up / Down, or a click beside the thumb

// Without WS_VISIBLE, the rows stay hidden until Show.
HWND Child(HWND parent, const wchar_t* cls, DWORD style, int id) {
    return CreateWindowExW(0, cls, L"", WS_CHILD | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
}

}  // namespace

void MixerPanel::Create(HWND parent) {
    for (int i = 0; i < kMaxControls; ++i) {
        Row& row = rows_[i];
        row.label = Child(parent, WC_STATICW, SS_LEFT | SS_CENTERIMAGE, kIdSliderLabel0 + i);
        wchar_t text[32];
        swprintf(text, sizeof text / sizeof text[0], L"Control %d", i);
        SetWindowTextW(row.label, text);
        row.trackbar = Child(parent, TRACKBAR_CLASSW,
                             WS_TABSTOP | TBS_HORZ | TBS_NOTICKS | TBS_TOOLTIPS, kIdSlider0 + i);
        // The ends are set by separate messages because TBM_SETRANGE packs both into 16-bit halves
        // of one parameter.
        SendMessageW(row.trackbar, TBM_SETRANGEMIN, FALSE, 0);
        SendMessageW(row.trackbar, TBM_SETRANGEMAX, FALSE, kMaxLevel);
        SendMessageW(row.trackbar, TBM_SETLINESIZE, 0, kLineStep);
        SendMessageW(row.trackbar, TBM_SETPAGESIZE, 0, kPageStep);
        row.value = Child(parent, WC_STATICW, SS_RIGHT | SS_CENTERIMAGE, kIdSliderValue0 + i);
    }
}

void MixerPanel::SetFont(HFONT font) {
    for (Row& row : rows_) {
        SendMessageW(row.label, WM_SETFONT, WPARAM(font), FALSE);
        SendMessageW(row.value, WM_SETFONT, WPARAM(font), FALSE);
    }
}

void MixerPanel::Show(int controls) {
    // A line with 12 controls shows the first 8.
    shown_ = controls < kMaxControls ? controls : kMaxControls;
    for (int i = 0; i < kMaxControls; ++i) {
        int show = i < shown_ ? SW_SHOW : SW_HIDE;
        ShowWindow(rows_[i].label, show);
        ShowWindow(rows_[i].trackbar, show);
        ShowWindow(rows_[i].value, show);
    }
}

int MixerPanel::Layout(const RECT& area, int dpi) {
    int rowHeight = MulDiv(30, dpi, 96);
    int labelWidth = MulDiv(80, dpi, 96);
    int valueWidth = MulDiv(130, dpi, 96);
    int gap = MulDiv(8, dpi, 96);
    int width = area.right - area.left;
    // The trackbar takes what the fixed columns leave: of 726 pixels at 96 DPI, 80, 130 and two
    // gaps of 8 leave 500.
    int trackWidth = width - labelWidth - valueWidth - 2 * gap;
    if (trackWidth < 0) trackWidth = 0;
    HDWP defer = BeginDeferWindowPos(3 * kMaxControls);
    // Hidden rows are placed too, so Show needs no new layout.
    for (int i = 0; i < kMaxControls; ++i) {
        int y = area.top + i * rowHeight;
        int x = area.left;
        const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        defer = DeferWindowPos(defer, rows_[i].label, nullptr, x, y, labelWidth, rowHeight, flags);
        x += labelWidth + gap;
        defer =
            DeferWindowPos(defer, rows_[i].trackbar, nullptr, x, y, trackWidth, rowHeight, flags);
        x += trackWidth + gap;
        defer = DeferWindowPos(defer, rows_[i].value, nullptr, x, y, valueWidth, rowHeight, flags);
    }
    EndDeferWindowPos(defer);
    return kMaxControls * rowHeight;
}

int MixerPanel::ControlOf(HWND trackbar) const {
    for (int i = 0; i < shown_; ++i) {
        if (rows_[i].trackbar == trackbar) return i;
    }
    return -1;
}

DWORD MixerPanel::Position(int control) const {
    return DWORD(SendMessageW(rows_[control].trackbar, TBM_GETPOS, 0, 0));
}

void MixerPanel::SetValue(int control, DWORD value) {
    // A trackbar holds the mouse capture during a drag; moving the thumb then would pull it from
    // under the user.
    if (GetCapture() != rows_[control].trackbar) {
        SendMessageW(rows_[control].trackbar, TBM_SETPOS, TRUE,
                     LPARAM(value < kMaxLevel ? value : kMaxLevel));
    }
    ShowValue(control, value);
}

void MixerPanel::ShowValue(int control, DWORD value) {
    wchar_t text[48];
    // The hex shows the value uncut, while the percentage stops at 100. Capping first also keeps
    // the product within 32 bits. 0x8000 gives 32768 * 100 / 65535, which is 50%.
    swprintf(text, sizeof text / sizeof text[0], L"0x%04lX  (%lu%%)", value,
             (value < kMaxLevel ? value : kMaxLevel) * 100 / kMaxLevel);
    SetWindowTextW(rows_[control].value, text);
}

}  // namespace kxpanel
