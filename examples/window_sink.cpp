// A sink for a program with a window (Windows): OnEvent runs on the server's worker thread, so
// it only posts the event to the window, whose thread (the one that made the window, where COM
// objects of this apartment live) handles it in its message loop. The program sets a mixer
// line's value and prints the event its window received.
#include "connect.h"

namespace {

const UINT kEventMessage = WM_APP + 1;
const UINT_PTR kGiveUpTimer = 1;

class PostingSink : public kestrix::EventSinkBase {
  public:
    explicit PostingSink(HWND window) : window_(window) {}

    // Worker thread: no window calls but PostMessage, no server calls, no waiting.
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD value0, DWORD value1, DWORD) override {
        PostMessageA(window_, kEventMessage, value0, value1);
        return S_OK;
    }

  private:
    HWND window_;
};

struct Received {
    bool got = false;
    DWORD value0 = 0, value1 = 0, thread = 0;
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* received = reinterpret_cast<Received*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == kEventMessage && received && !received->got) {
        *received = {true, DWORD(wParam), DWORD(lParam), GetCurrentThreadId()};
        PostQuitMessage(0);
        return 0;
    }
    if (message == WM_TIMER && wParam == kGiveUpTimer) {
        PostQuitMessage(1);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main() {
    Connection connection;
    IDrvAdapterMgr* adapter = connection.Open();
    if (!adapter) return 1;
    IDrvBMixerLine* line = FirstDeviceLine(adapter, 1);
    adapter->Release();
    if (!line) return 1;

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KestrixExampleWindow";
    RegisterClassA(&windowClass);
    // A message-only window: the example shows no user interface.
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
    Received received;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));

    PostingSink sink(window);
    DWORD cookie = 0;
    HRESULT hr = line->RegisterSink(&sink, 0, 0, &cookie);
    KxRecord12 record = {};
    if (SUCCEEDED(hr)) hr = line->Slot4(0, &record);
    record.values[0] ^= 0x100;
    if (SUCCEEDED(hr)) hr = line->Slot5(0, record);
    if (SUCCEEDED(hr)) {
        SetTimer(window, kGiveUpTimer, 10000, nullptr);
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    }
    if (cookie) line->UnregisterSink(cookie);
    line->Release();
    DestroyWindow(window);
    if (FAILED(hr) || !received.got) {
        fprintf(stderr, "no event reached the window: 0x%08lX\n", static_cast<unsigned long>(hr));
        return 1;
    }
    printf("window thread %s: event {%lu, %lu}\n",
           received.thread == GetCurrentThreadId() ? "(the main thread)" : "(another thread)",
           static_cast<unsigned long>(received.value0),
           static_cast<unsigned long>(received.value1));
    return 0;
}
