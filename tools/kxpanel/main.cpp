// kxpanel: a control panel of the adapter over the registered Kestrix server. The UI thread is
// a single-threaded apartment, as the class is registered, and owns every proxy; sinks hand
// their events to it as messages.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "event_sink.h"
#include "main_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES |
                                                       ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int status = 1;
    {
        // The sink outlives the window and the session: the server may still be delivering to
        // it while the session unregisters.
        kxpanel::EventSink sink;
        kxpanel::MainWindow window(&sink);
        if (window.Create(instance, show)) {
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                // Tab, Shift+Tab and the mnemonics move between the controls.
                if (IsDialogMessageW(window.window(), &message)) continue;
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            status = 0;
        }
    }
    CoUninitialize();
    return status;
}
