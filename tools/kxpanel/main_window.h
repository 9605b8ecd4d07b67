// The panel's window: the object tree with the selected object's details and, for a mixer line,
// its sliders; the live event list; the driver's state in the status bar. Everything here runs
// on the UI thread, which owns the session; events reach it as messages from the sink.
#ifndef KXPANEL_MAIN_WINDOW_H
#define KXPANEL_MAIN_WINDOW_H

#include <windows.h>

#include <vector>

#include "adapter_session.h"
#include "driver_status.h"
#include "event_list.h"
#include "event_sink.h"
#include "mixer_panel.h"

namespace kxpanel {

class MainWindow {
  public:
    explicit MainWindow(EventSink* sink) : sink_(sink), session_(sink) {}
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    bool Create(HINSTANCE instance, int show);
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateChildren();
    void ApplyDpi(int dpi);
    void Layout();
    // Opens the session when the driver answers; shows why not otherwise.
    void Connect();
    void Disconnect(const wchar_t* why);
    // A call that failed: the driver may have gone, or come back as a new one.
    void Reconnect();
    void PollDriver();
    void Select(int node);
    void TakeEvents();
    void OnSlider(HWND trackbar, int code);
    void RefreshControls(unsigned mask);
    void ShowStatus();

    EventSink* sink_;
    AdapterSession session_;
    HWND window_ = nullptr;
    HWND tree_ = nullptr;
    HWND details_ = nullptr;
    HWND message_ = nullptr;
    HWND retry_ = nullptr;
    HWND eventsLabel_ = nullptr;
    HWND pause_ = nullptr;
    HWND clear_ = nullptr;
    HWND status_ = nullptr;
    HWND lastFocus_ = nullptr;
    MixerPanel mixer_;
    EventList events_;
    HFONT font_ = nullptr;
    int dpi_ = 96;
    int selected_ = -1;  // node index; -1 while nothing is
    bool driverAnswers_ = false;
    DriverStatus driver_{};
    std::vector<PanelEvent> taken_;  // reused by every TakeEvents
    unsigned long long lost_ = 0;
    unsigned long long lastReceived_ = 0;  // at the last rate sample
    DWORD lastSample_ = 0;                 // GetTickCount of it
    unsigned long rate_ = 0;               // events a second over the last sample
};

}  // namespace kxpanel

#endif
