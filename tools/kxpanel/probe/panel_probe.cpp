// Reads kxpanel's window from another process, through the controls' own messages, for the Wine
// leg's panel test; prints what it found and exits 1 when it could not. With `--desktop NAME` it
// looks for the panel on that desktop instead of its own:
//   panel_probe wait S        until the panel's window shows the adapter's tree (S seconds)
//   panel_probe rect NAME     screen rectangle "x y width height" of window, tree, sliderK, events
//   panel_probe slider K      the K-th slider's position and whether it is shown
//   panel_probe details       the details text beside the tree
//   panel_probe message       the no-adapter message, when it is shown
//   panel_probe events        the event list's row count and its newest row
//   panel_probe status        the status bar's parts
//   panel_probe close         WM_CLOSE, as a user's click does; waits up to 2 s for the exit
//   panel_probe stream S      another program changing device0.mixer.line1 through the server
//                             for S seconds: a stream every sink on the line hears
// Messages whose parameters point at memory are sent with buffers made in the panel's process.
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>

#include <kestrix/com_ref.h>

#include "../control_ids.h"

namespace {

using kestrix::ComRef;

HWND Panel() {
    return FindWindowW(KXPANEL_WINDOW_CLASS, nullptr);
}

// A block in the panel's process.
class RemoteBlock {
  public:
    RemoteBlock(HWND window, SIZE_T size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_) {
            address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
        }
    }
    ~RemoteBlock() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;

    bool ok() const { return address_ != nullptr; }
    BYTE* address() const { return static_cast<BYTE*>(address_); }
    bool Write(SIZE_T offset, const void* data, SIZE_T length) const {
        return WriteProcessMemory(process_, address() + offset, data, length, nullptr);
    }
    bool Read(SIZE_T offset, void* data, SIZE_T length) const {
        return ReadProcessMemory(process_, address() + offset, data, length, nullptr);
    }

  private:
    SIZE_T size_;
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
};

const SIZE_T kTextChars = 512;

std::wstring ListCell(HWND list, int row, int column) {
    RemoteBlock block(list, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
    if (!block.ok()) return L"?";
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(block.address() + sizeof item);
    item.cchTextMax = kTextChars;
    wchar_t text[kTextChars] = {};
    if (!block.Write(0, &item, sizeof item) || !block.Write(sizeof item, text, sizeof text)) {
        return L"?";
    }
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(block.address()));
    block.Read(sizeof item, text, sizeof text - sizeof text[0]);
    return text;
}

std::wstring StatusText(HWND bar, int part) {
    RemoteBlock block(bar, kTextChars * sizeof(wchar_t));
    wchar_t text[kTextChars] = {};
    if (!block.ok() || !block.Write(0, text, sizeof text)) return L"?";
    SendMessageW(bar, SB_GETTEXTW, WPARAM(part), LPARAM(block.address()));
    block.Read(0, text, sizeof text - sizeof text[0]);
    return text;
}

std::wstring TextOf(HWND control) {
    wchar_t text[kTextChars] = {};
    GetWindowTextW(control, text, kTextChars);  // WM_GETTEXT crosses processes by itself
    return text;
}

// Windows are found only on the finding thread's desktop.
bool UseDesktop(const wchar_t* name) {
    HDESK desktop = OpenDesktopW(name, 0, FALSE, GENERIC_ALL);
    return desktop && SetThreadDesktop(desktop);
}

int Wait(const wchar_t* desktop, double seconds) {
    bool onDesktop = !desktop;
    for (DWORD start = GetTickCount(); GetTickCount() - start < DWORD(seconds * 1000); Sleep(100)) {
        onDesktop = onDesktop || UseDesktop(desktop);  // the desktop may not be made yet
        HWND panel = onDesktop ? Panel() : nullptr;
        if (panel && IsWindowVisible(panel) &&
            SendMessageW(GetDlgItem(panel, kIdTree), TVM_GETCOUNT, 0, 0) > 0) {
            printf("panel: the adapter's tree is shown\n");
            return 0;
        }
    }
    printf("panel: no window with the adapter's tree\n");
    return 1;
}

int Rect(HWND panel, const wchar_t* name) {
    HWND control = nullptr;
    if (!wcscmp(name, L"window")) control = panel;
    if (!wcscmp(name, L"tree")) control = GetDlgItem(panel, kIdTree);
    if (!wcscmp(name, L"events")) control = GetDlgItem(panel, kIdEvents);
    if (!wcsncmp(name, L"slider", 6)) control = GetDlgItem(panel, kIdSlider0 + _wtoi(name + 6));
    RECT r;
    if (!control || !GetWindowRect(control, &r)) return 1;
    printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
}

int Slider(HWND panel, int index) {
    HWND slider = GetDlgItem(panel, kIdSlider0 + index);
    if (!slider) return 1;
    LRESULT position = SendMessageW(slider, TBM_GETPOS, 0, 0);
    printf("slider %d: 0x%04lX %ls\n", index, static_cast<unsigned long>(position),
           IsWindowVisible(slider) ? L"shown" : L"hidden");
    return 0;
}

int Events(HWND panel) {
    HWND list = GetDlgItem(panel, kIdEvents);
    LRESULT rows = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    printf("events: %ld rows\n", static_cast<long>(rows));
    if (rows > 0) {
        printf("newest: %ls | %ls | %ls | %ls\n", ListCell(list, 0, 0).c_str(),
               ListCell(list, 0, 1).c_str(), ListCell(list, 0, 2).c_str(),
               ListCell(list, 0, 3).c_str());
    }
    return 0;
}

int Close(HWND panel) {
    DWORD pid = 0;
    GetWindowThreadProcessId(panel, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return 1;
    PostMessageW(panel, WM_CLOSE, 0, 0);
    DWORD waited = WaitForSingleObject(process, 2000);
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    if (waited != WAIT_OBJECT_0) {
        printf("close: the panel is still running 2 s after WM_CLOSE\n");
        return 1;
    }
    printf("close: exited, status %lu\n", status);
    return 0;
}

// Another program changing device0.mixer.line1 through the server for `seconds`: each change
// is an event for every sink on the line, the panel's among them.
int Stream(double seconds) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int status = 1;
    {
        ComRef<IDrvAdapterMgr> adapter;
        ComRef<IDrvDevice> device;
        ComRef<IDrvBMixer> mixer;
        ComRef<IDrvBMixerLine> line;
        if (SUCCEEDED(CoCreateInstance(CLSID_Kestrix, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IDrvAdapterMgr, adapter.put_void())) &&
            SUCCEEDED(adapter->Slot3(0, device.put())) &&
            SUCCEEDED(device->Slot3(IID_IDrvBMixer, mixer.put_void())) &&
            SUCCEEDED(mixer->Slot4(1, line.put()))) {
            DWORD sets = 0;
            const ULONGLONG end = GetTickCount64() + ULONGLONG(seconds * 1000);
            KxRecord12 record = {};
            while (GetTickCount64() < end && SUCCEEDED(line->Slot5(1, record))) {
                record.values[0] = ++sets;
                Sleep(2);
            }
            printf("stream: %lu changes of device0.mixer.line1\n", sets);
            status = sets > 0 ? 0 : 1;
        }
    }
    CoUninitialize();
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* desktop = nullptr;
    if (argc >= 3 && !wcscmp(argv[1], L"--desktop")) {
        desktop = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 2) return 2;
    const wchar_t* command = argv[1];
    if (!wcscmp(command, L"wait") && argc == 3) return Wait(desktop, _wtof(argv[2]));
    if (!wcscmp(command, L"stream") && argc == 3) return Stream(_wtof(argv[2]));
    HWND panel = desktop && !UseDesktop(desktop) ? nullptr : Panel();
    if (!panel) {
        printf("panel: no window\n");
        return 1;
    }
    if (!wcscmp(command, L"rect") && argc == 3) return Rect(panel, argv[2]);
    if (!wcscmp(command, L"slider") && argc == 3) return Slider(panel, _wtoi(argv[2]));
    if (!wcscmp(command, L"details") && argc == 2) {
        printf("%ls\n", TextOf(GetDlgItem(panel, kIdDetails)).c_str());
        return 0;
    }
    if (!wcscmp(command, L"message") && argc == 2) {
        HWND message = GetDlgItem(panel, kIdMessage);
        if (!IsWindowVisible(message)) return 1;
        printf("%ls\n", TextOf(message).c_str());
        return 0;
    }
    if (!wcscmp(command, L"events") && argc == 2) return Events(panel);
    if (!wcscmp(command, L"status") && argc == 2) {
        HWND bar = GetDlgItem(panel, kIdStatus);
        for (int part = 0; part < kStatusParts; ++part)
            printf("%ls\n", StatusText(bar, part).c_str());
        return 0;
    }
    if (!wcscmp(command, L"close") && argc == 2) return Close(panel);
    fprintf(
        stderr,
        "panel_probe [--desktop NAME] wait S | rect NAME | slider K | details | message | events | "
        "status | close | stream S\n");
    return 2;
}
