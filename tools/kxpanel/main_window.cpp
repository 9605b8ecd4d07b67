/*
 * Runs the panel's window and keeps it in one of two states: connected, with tree, details and
 * sliders, or disconnected, with a message and Retry. Window messages enter through Procedure and
 * are sorted out in Handle. The sink's events go through TakeEvents to the list and, for the
 * selected node, on to the sliders; slider moves go the other way, through OnSlider to the
 * session. A one-second poll switches between the states, and a failed control call closes and
 * reopens the session. selected_ ties these paths together: it indexes the session's nodes and is
 * -1 whenever there is no session.
 */
#include "main_window.h"

#include <commctrl.h>
#include <stdio.h>

#include "control_ids.h"
#include "object_details.h"
#include "object_tree_view.h"

namespace kxpanel {
namespace {

const UINT kEventsMessage = WM_APP + 1;  // the sink's: events are waiting
const UINT_PTR kRefreshTimer = 1;        // repaints the event list and its counts
const UINT kRefreshMs = 100;
const UINT_PTR kDriverTimer = 2;  // asks the driver how it is; reconnects
const UINT kDriverMs = 1000;

// Sizes are written for 96 DPI and scaled here: 8 pixels become 12 at 144 DPI.
int Scale(int pixels, int dpi) {
    return MulDiv(pixels, dpi, 96);
}

// Children start with no size, since Layout places them. WS_VISIBLE is left to the caller, so that
// a child can start hidden.
HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
    return CreateWindowExW(0, cls, text, WS_CHILD | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
}

// DeferWindowPos may move its structure and answer a new handle, so the handle is written back for
// the next call. Sizes that come out negative in a small window become 0.
void Place(HDWP* defer, HWND window, int x, int y, int width, int height) {
    *defer = DeferWindowPos(*defer, window, nullptr, x, y, width > 0 ? width : 0,
                            height > 0 ? height : 0, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CALLBACK SetFontOf(HWND child, LPARAM font) {
    SendMessageW(child, WM_SETFONT, WPARAM(font), TRUE);
    return TRUE;
}

std::wstring WhyNoSession(HRESULT hr) {
    if (hr == CLASS_E_CLASSNOTAVAILABLE) {
        return L"No adapter driver: the server cannot reach it.\r\n\r\nInstall and start the "
               L"Kestrix driver (kestrix.sys), then choose Retry. The panel also connects by "
               L"itself as soon as the driver answers.";
    }
    if (hr == REGDB_E_CLASSNOTREG) {
        return L"The Kestrix server is not registered.\r\n\r\nRegister it (regsvr32 "
               L"kestrix.dll, or kxctl register), then choose Retry.";
    }
    wchar_t text[128];
    swprintf(text, sizeof text / sizeof text[0],
             L"The server could not be created (CoCreateInstance: 0x%08lX).",
             static_cast<unsigned long>(hr));
    return text;
}

}  // namespace

MainWindow::~MainWindow() {
    if (font_) DeleteObject(font_);
}

// CreateWindowExW runs WM_NCCREATE and WM_CREATE before it returns, so by the next line the
// children exist and dpi_ is the window's real one. The window keeps a pointer to this object,
// which must therefore outlive it.
bool MainWindow::Create(HINSTANCE instance, int show) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = Procedure;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    cls.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));      // IDI_APPLICATION
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = KXPANEL_WINDOW_CLASS;
    if (!RegisterClassExW(&cls)) return false;
    // Created small and sized once its DPI is known.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, KXPANEL_WINDOW_CLASS, L"Kestrix control panel",
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              640, 480, nullptr, nullptr, instance, this);
    if (!window_) return false;
    // The client area is wanted as 1000 by 660 at 96 DPI. Adjusting adds the frame around it and
    // makes left and top negative, so the size is taken from differences below.
    RECT frame{0, 0, Scale(1000, dpi_), Scale(660, dpi_)};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT, dpi_);
    // Where the system put it, moved and cut down as needed to fit the monitor's work area.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    RECT placed;
    GetWindowRect(window_, &placed);
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    if (width > work.right - work.left) width = work.right - work.left;
    if (height > work.bottom - work.top) height = work.bottom - work.top;
    // A window that would stick out on the right or at the bottom is shifted back: with a work
    // area ending at 1920, a left edge of 1200 and a width of 1016, x becomes 904.
    int x = placed.left + width > work.right ? work.right - width : placed.left;
    int y = placed.top + height > work.bottom ? work.bottom - height : placed.top;
    SetWindowPos(window_, nullptr, x > work.left ? x : work.left, y > work.top ? y : work.top,
                 width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_, show);
    UpdateWindow(window_);
    // A failed first connection doesn't fail Create: the window is already up to show the reason,
    // and the driver timer started below keeps trying.
    Connect();
    SetTimer(window_, kRefreshTimer, kRefreshMs, nullptr);
    SetTimer(window_, kDriverTimer, kDriverMs, nullptr);
    return true;
}

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MainWindow* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // CreateWindowExW hasn't returned yet, so window_ is set here for the WM_CREATE that
        // follows and needs it.
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(self));
    }
    // Some messages, WM_GETMINMAXINFO among them, arrive before WM_NCCREATE has stored the
    // pointer.
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // The children must exist first: ApplyDpi hands them the font and ends in Layout,
            // which moves them.
            CreateChildren();
            ApplyDpi(int(GetDpiForWindow(window_)));
            return 0;
        case WM_SIZE:
            // The status bar places itself on this message, whatever its parameters. It goes first
            // because Layout subtracts the bar's height.
            SendMessageW(status_, WM_SIZE, 0, 0);
            Layout();
            return 0;
        case WM_GETMINMAXINFO: {
            MINMAXINFO* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMinTrackSize = POINT{Scale(760, dpi_), Scale(560, dpi_)};
            return 0;
        }
        case WM_DPICHANGED: {
            // The new dpi_ is set before the resize, so the WM_SIZE that a changed size brings
            // lays out with the right scale.
            ApplyDpi(HIWORD(wParam));
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                lastFocus_ = GetFocus();
            } else {
                // The remembered control may have been hidden meanwhile, as Retry is after a
                // connection; the tree takes the focus then, and on the first activation.
                SetFocus(lastFocus_ && IsWindowVisible(lastFocus_) ? lastFocus_ : tree_);
            }
            return 0;
        case WM_NOTIFY: {
            const NMHDR* notice = reinterpret_cast<const NMHDR*>(lParam);
            if (notice->idFrom == kIdTree && notice->code == TVN_SELCHANGEDW) {
                Select(NodeOfSelection(lParam));
            } else if (notice->idFrom == kIdEvents && notice->code == LVN_GETDISPINFOW) {
                events_.OnGetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(lParam));
            }
            return 0;
        }
        case WM_HSCROLL:
            OnSlider(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
            return 0;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kIdRetry:
                    Connect();
                    break;
                case kIdPause:
                    // An auto checkbox flips itself before it sends WM_COMMAND, so this reads the
                    // new state.
                    events_.SetPaused(SendMessageW(pause_, BM_GETCHECK, 0, 0) == BST_CHECKED);
                    ShowStatus();
                    break;
                case kIdClear:
                    events_.Clear();
                    // The baseline of the next rate sample goes back to zero as well. PollDriver
                    // subtracts unsigned numbers, and a baseline above received() would wrap to a
                    // huge rate.
                    lost_ = lastReceived_ = 0;
                    ShowStatus();
                    break;
            }
            return 0;
        case kEventsMessage:
            TakeEvents();
            return 0;
        case WM_TIMER:
            if (wParam == kRefreshTimer) {
                events_.Refresh();
                ShowStatus();
            } else if (wParam == kDriverTimer) {
                PollDriver();
            }
            return 0;
        case WM_CLOSE:
            // Nothing may reach the window once it starts to go: the sink first, then every
            // registration and reference.
            KillTimer(window_, kRefreshTimer);
            KillTimer(window_, kDriverTimer);
            sink_->Detach();
            session_.Close();
            // Sends WM_DESTROY before it returns, and that posts the quit message that ends the
            // message loop.
            DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// The order of creation is the tab order: tree, sliders, Retry, Pause, Clear, the event list.
void MainWindow::CreateChildren() {
    tree_ = CreateObjectTreeView(window_, kIdTree);
    // SS_NOPREFIX shows an ampersand in a name as it is, instead of underlining the next letter.
    details_ = Child(window_, WC_STATICW, L"", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, kIdDetails);
    mixer_.Create(window_);
    // This one and Retry are created without WS_VISIBLE; Disconnect shows them and Connect hides
    // them.
    message_ = Child(window_, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, kIdMessage);
    retry_ = Child(window_, WC_BUTTONW, L"&Retry", WS_TABSTOP | BS_PUSHBUTTON, kIdRetry);
    eventsLabel_ = Child(window_, WC_STATICW, L"Events (newest first)",
                         WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, kIdEventsLabel);
    pause_ = Child(window_, WC_BUTTONW, L"&Pause",
                   WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE, kIdPause);
    clear_ =
        Child(window_, WC_BUTTONW, L"&Clear", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kIdClear);
    events_.Create(window_, kIdEvents);
    status_ =
        CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0,
                        0, window_, reinterpret_cast<HMENU>(INT_PTR(kIdStatus)), nullptr, nullptr);
}

// Rebuilds everything that depends on the DPI: the message font, the list's columns and the
// layout. A value of 0 or less counts as 96.
void MainWindow::ApplyDpi(int dpi) {
    dpi_ = dpi > 0 ? dpi : 96;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, UINT(dpi_));
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    EnumChildWindows(window_, SetFontOf, LPARAM(font));
    // Controls keep the font's handle, not a copy, so the old font goes only after every child has
    // been given the new one.
    if (font_) DeleteObject(font_);
    font_ = font;
    events_.ScaleColumns(dpi_);
    Layout();
}

void MainWindow::Layout() {
    RECT client;
    GetClientRect(window_, &client);
    RECT bar;
    GetWindowRect(status_, &bar);
    const int width = client.right;
    const int height = client.bottom - (bar.bottom - bar.top);
    const int margin = Scale(8, dpi_);
    const int buttonHeight = Scale(26, dpi_);
    const int buttonWidth = Scale(90, dpi_);
    // The events get two fifths of the height, but at least 140 pixels at 96 DPI. With a height of
    // 638 and a width of 1000 that is 255, so the upper part ends at 383 and the pane right of the
    // tree starts at 266 and is 726 wide.
    int eventsHeight = height * 2 / 5;
    if (eventsHeight < Scale(140, dpi_)) eventsHeight = Scale(140, dpi_);
    const int topBottom = height - eventsHeight;
    const int treeWidth = Scale(250, dpi_);
    const int paneLeft = margin + treeWidth + margin;
    const int paneWidth = width - paneLeft - margin;
    const int detailsHeight = Scale(96, dpi_);

    // The moves are collected and take effect together in EndDeferWindowPos. The 10 is only a
    // starting size; the structure grows when needed.
    HDWP defer = BeginDeferWindowPos(10);
    Place(&defer, tree_, margin, margin, treeWidth, topBottom - margin);
    Place(&defer, details_, paneLeft, margin, paneWidth, detailsHeight);
    // Shares the details' rectangle, as Retry below shares the first slider row's place. That
    // works because Connect and Disconnect show only one set at a time.
    Place(&defer, message_, paneLeft, margin, paneWidth, detailsHeight);
    Place(&defer, retry_, paneLeft, margin + detailsHeight + margin, buttonWidth, buttonHeight);
    const int headerTop = topBottom + margin;
    Place(&defer, eventsLabel_, margin, headerTop, Scale(180, dpi_), buttonHeight);
    Place(&defer, pause_, width - margin - 2 * buttonWidth - margin, headerTop, buttonWidth,
          buttonHeight);
    Place(&defer, clear_, width - margin - buttonWidth, headerTop, buttonWidth, buttonHeight);
    const int listTop = headerTop + buttonHeight + Scale(4, dpi_);
    Place(&defer, events_.window(), margin, listTop, width - 2 * margin, height - margin - listTop);
    EndDeferWindowPos(defer);
    // Must follow EndDeferWindowPos, since the list has its new width only from then on.
    events_.FillWidth();
    RECT sliders{paneLeft, margin + detailsHeight + margin, paneLeft + paneWidth, topBottom};
    mixer_.Layout(sliders, dpi_);

    // These are right edges, not widths: at 96 DPI and a width of 1000 the first part ends at 740,
    // and -1 runs the second to the bar's end.
    const int parts[kStatusParts] = {width - Scale(260, dpi_), -1};
    SendMessageW(status_, SB_SETPARTS, kStatusParts, LPARAM(parts));
}

void MainWindow::Connect() {
    HRESULT hr = session_.Open();
    if (FAILED(hr)) {
        // Also taken when nothing was connected before; it then just puts the window in the
        // disconnected state again with a fresh reason.
        Disconnect(WhyNoSession(hr).c_str());
        return;
    }
    sink_->Attach(window_, kEventsMessage);
    driverAnswers_ = ReadDriverStatus(&driver_);  // with this session's registrations
    std::vector<std::wstring> names;
    // Names go in node order because an event's source is a node index, the same number TakeEvents
    // compares with selected_.
    for (const AdapterNode& node : session_.tree().nodes()) names.push_back(node.path);
    events_.SetSourceNames(std::move(names));
    ShowWindow(message_, SW_HIDE);
    ShowWindow(retry_, SW_HIDE);
    ShowWindow(details_, SW_SHOW);
    EnableWindow(tree_, TRUE);
    // Selecting the first item sends TVN_SELCHANGED back through Handle to Select, which fills the
    // details and sliders. The session must therefore be open by now.
    FillObjectTreeView(tree_, session_.tree());
    ShowStatus();
}

// The order matters: events stop first, then the selection and sliders go, so nothing refers to a
// node when the session closes. The tree is emptied after that, and a selection notice it sends on
// the way finds no open session and is ignored by Select.
void MainWindow::Disconnect(const wchar_t* why) {
    sink_->Detach();
    selected_ = -1;
    mixer_.Show(0);
    session_.Close();
    TreeView_DeleteAllItems(tree_);
    EnableWindow(tree_, FALSE);
    ShowWindow(details_, SW_HIDE);
    SetWindowTextW(message_, why);
    ShowWindow(message_, SW_SHOW);
    ShowWindow(retry_, SW_SHOW);
    // Retry takes the focus if it was on the tree, which has just been disabled. No focus at all
    // counts as not enabled too.
    if (!IsWindowEnabled(GetFocus())) SetFocus(retry_);
    ShowStatus();
}

// Closes the old session before opening a new one. Callers must return right after it, since
// selected_ and the number of sliders have changed. If Connect fails, its own reason replaces the
// text given here.
void MainWindow::Reconnect() {
    Disconnect(L"The adapter driver stopped answering.");
    Connect();
}

void MainWindow::PollDriver() {
    DWORD now = GetTickCount();
    // A zero lastSample_ means there is no earlier sample, and equal ticks would divide by zero.
    // The unsigned difference stays right when the tick count wraps. For example, 250 events in
    // 1015 ms give 246 a second.
    if (lastSample_ && now != lastSample_) {
        rate_ = static_cast<unsigned long>((events_.received() - lastReceived_) * 1000 /
                                           (now - lastSample_));
    }
    lastSample_ = now;
    lastReceived_ = events_.received();

    bool answered = ReadDriverStatus(&driver_);
    // With an open session, silence disconnects, and fewer registrations than the session made
    // mean a new driver: 12 made and 0 reported reconnects. Without one, an answer connects, and
    // silence leaves the message as it is.
    if (session_.isOpen()) {
        // A driver started again since the last poll answers too, but without the
        // registrations this session made there.
        if (!answered) {
            Disconnect(
                L"The adapter driver stopped answering.\r\n\r\nThe panel connects again "
                L"by itself as soon as it is back; Retry tries now.");
        } else if (driver_.registrations < session_.registrations()) {
            Reconnect();
        }
    } else if (answered) {
        Connect();
    }
    // Disconnect has already drawn the status bar with the previous poll's flag, so the bar is
    // drawn again once this one is stored.
    driverAnswers_ = answered;
    ShowStatus();
}

void MainWindow::Select(int node) {
    if (!session_.isOpen() || node < 0 || node >= int(session_.tree().nodes().size())) return;
    selected_ = node;
    const AdapterTree& tree = session_.tree();
    SetWindowTextW(details_, DescribeNode(tree, node).c_str());
    bool line = tree.nodes()[node].kind == NodeKind::kMixerLine;
    // Other kinds of node get no sliders, which leaves RefreshControls below with nothing to read.
    mixer_.Show(line ? LineControlCount(tree, node) : 0);
    RefreshControls(~0u);
}

// Moves waiting events from the sink to the list, then rereads the sliders they touch. The
// rereading comes last because it may end in Reconnect.
void MainWindow::TakeEvents() {
    size_t lost = 0;
    sink_->Take(&taken_, &lost);
    lost_ += lost;
    events_.Append(taken_);
    // The selected line's controls that changed, each read once however many events name it.
    unsigned changed = 0;
    for (const PanelEvent& event : taken_) {
        if (int(event.source) != selected_) continue;
        // The bound keeps the shift within the mask's 32 bits. Events for controls 0, 3 and 3 give
        // 0x9, so two reads instead of three.
        if (event.what == 0x01 && event.detail < 32) changed |= 1u << event.detail;
        if (event.what == 0x02) changed = ~0u;
    }
    if (changed) RefreshControls(changed);
}

// Bit i of the mask stands for control i; bits beyond the rows shown are ignored. shown() is never
// above 8, so the shift stays in range.
void MainWindow::RefreshControls(unsigned mask) {
    for (int i = 0; i < mixer_.shown(); ++i) {
        if (!(mask & (1u << i))) continue;
        DWORD value = 0;
        if (FAILED(session_.ReadControl(selected_, DWORD(i), &value))) {
            Reconnect();
            return;
        }
        mixer_.SetValue(i, value);
    }
}

void MainWindow::OnSlider(HWND trackbar, int code) {
    int control = mixer_.ControlOf(trackbar);
    // TB_ENDTRACK only closes a movement whose last position has been written already.
    if (control < 0 || code == TB_ENDTRACK) return;
    DWORD value = mixer_.Position(control);
    if (FAILED(session_.WriteControl(selected_, DWORD(control), value))) {
        Reconnect();
        return;
    }
    // Only the text needs updating, since the user has already put the thumb there.
    mixer_.ShowValue(control, value);
}

void MainWindow::ShowStatus() {
    wchar_t text[256];
    if (!driverAnswers_) {
        swprintf(text, sizeof text / sizeof text[0], L"Driver: not answering");
    } else {
        swprintf(text, sizeof text / sizeof text[0],
                 L"Driver: %ls   %lu live ids, %lu registrations, %lu pending, %lu delivered, "
                 L"%lu dropped%ls",
                 driver_.path, driver_.liveIds, driver_.registrations, driver_.pending,
                 driver_.delivered, driver_.dropped,
                 session_.isOpen() ? L"" : L"   (not connected)");
    }
    // The status bar copies the text, so the buffer can be filled again for the second part.
    SendMessageW(status_, SB_SETTEXTW, kStatusDriver, LPARAM(text));
    swprintf(text, sizeof text / sizeof text[0], L"Events: %llu   %lu/s%ls%ls", events_.received(),
             rate_, events_.paused() ? L"   paused" : L"", lost_ ? L"   some lost" : L"");
    SendMessageW(status_, SB_SETTEXTW, kStatusEvents, LPARAM(text));
}

}  // namespace kxpanel
