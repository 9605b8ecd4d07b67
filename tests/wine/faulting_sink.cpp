// A client whose sink faults on the callback manager's worker thread: the module's crash
// reporter writes the report beside the executable and the process ends there.
#include <stdio.h>

#include "adapter_objects.h"
#include "client_commands.h"

namespace kxwine {
namespace {

class FaultingSink final : public kestrix::EventSinkBase {
  public:
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD, DWORD, DWORD) override {
        volatile DWORD* nowhere = nullptr;
        *nowhere = 1;
        return S_OK;
    }
};

}  // namespace

int RunFaultingSink() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    FaultingSink sink;
    LinePath path;
    DWORD cookie = 0;
    if (FAILED(path.hr) || FAILED(path.line->RegisterSink(&sink, 0, 0, &cookie)) ||
        FAILED(ChangeLine(path.line))) {
        printf("FAIL no sink registered or no change made\n");
        return 2;
    }
    fflush(stdout);
    Sleep(20000);  // the fault ends the process long before this
    printf("FAIL the process outlived its faulting sink\n");
    return 3;
}

}  // namespace kxwine
