// A client that holds proxies while its driver is stopped and started again: its calls fail
// cleanly (an error HRESULT) while the driver is gone, and a new CoCreateInstance reaches the new
// one. scripts/wine-check stops and starts the driver between the steps; the two sides meet
// through files in the working directory ("held" and "checked" are ours, "stopped" and
// "started" the script's).
#include <stdio.h>

#include "adapter_objects.h"
#include "client_commands.h"

namespace kxwine {
namespace {

const DWORD kStepWait = 60000;  // ms; only a lost script waits it out

void Say(const char* file) {
    HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

bool Await(const char* file) {
    for (DWORD waited = 0; waited < kStepWait; waited += 50) {
        if (GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(50);
    }
    printf("FAIL no \"%s\" from the script\n", file);
    return false;
}

}  // namespace

int RunDriverRestart() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    int failures = 0;
    {
        LinePath old;
        if (FAILED(old.hr)) {
            printf("FAIL the way to a line: 0x%08lX\n", static_cast<unsigned long>(old.hr));
            CoUninitialize();
            return 1;
        }
        fflush(stdout);
        Say("held");
        if (!Await("stopped")) return 1;
        IDrvDevice* device = nullptr;
        const HRESULT gone[] = {old.root->Slot3(1, &device), ChangeLine(old.line)};
        for (HRESULT hr : gone) {
            printf("while the driver is gone: 0x%08lX\n", static_cast<unsigned long>(hr));
            if (SUCCEEDED(hr)) ++failures;
        }
        if (device) device->Release();
        fflush(stdout);
        Say("checked");
        if (!Await("started")) return 1;
        LinePath fresh;
        printf("after the start: 0x%08lX\n", static_cast<unsigned long>(fresh.hr));
        if (FAILED(fresh.hr) || FAILED(ChangeLine(fresh.line))) ++failures;
    }  // the old proxies go too, after the new ones
    CoUninitialize();
    return failures ? 1 : 0;
}

}  // namespace kxwine
