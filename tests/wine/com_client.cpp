// A Windows COM client of the real kestrix.dll, run under Wine by scripts/wine-check:
//   com_client create   CoCreateInstance through the registration; prints the HRESULT
//   com_client unload   LoadLibrary, DllCanUnloadNow, FreeLibrary
//   com_client crash    loads the module (which installs its crash reporter) and faults
//   com_client session  a whole client session against the installed driver (session.cpp)
//   com_client sinkfault  a sink that faults on the worker thread (faulting_sink.cpp)
//   com_client held     held fetches ended from user mode (held_fetch.cpp)
//   com_client driver   what the driver reports of itself
//   com_client foreign  releases of ids it was never handed (foreign_release.cpp)
//   com_client restart  proxies held through a stop and start of the driver (driver_restart.cpp)
#include <windows.h>
#include <objbase.h>
#include <stdio.h>
#include <string.h>

#include <kestrix/kestrix.h>

#include "client_commands.h"

namespace {

int Create() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    void* root = nullptr;
    HRESULT hr =
        CoCreateInstance(CLSID_Kestrix, nullptr, CLSCTX_INPROC_SERVER, IID_IDrvAdapterMgr, &root);
    printf("CoCreateInstance 0x%08lX\n", static_cast<unsigned long>(hr));
    if (root) static_cast<IUnknown*>(root)->Release();
    CoUninitialize();
    return 0;
}

int Unload(const char* module) {
    HMODULE dll = LoadLibraryA(module);
    if (!dll) return 2;
    auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    printf("DllCanUnloadNow 0x%08lX\n",
           canUnload ? static_cast<unsigned long>(canUnload()) : 0xFFFFFFFFUL);
    printf("FreeLibrary %d\n", FreeLibrary(dll) ? 1 : 0);
    return 0;
}

int Crash(const char* module) {
    if (!LoadLibraryA(module)) return 2;
    fflush(stdout);
    volatile int* nowhere = nullptr;
    return *nowhere;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && !strcmp(argv[1], "create")) return Create();
    if (argc == 3 && !strcmp(argv[1], "unload")) return Unload(argv[2]);
    if (argc == 3 && !strcmp(argv[1], "crash")) return Crash(argv[2]);
    if (argc == 2 && !strcmp(argv[1], "session")) return kxwine::RunSession();
    if (argc == 2 && !strcmp(argv[1], "sinkfault")) return kxwine::RunFaultingSink();
    if (argc == 2 && !strcmp(argv[1], "held")) return kxwine::RunHeldFetches();
    if (argc == 2 && !strcmp(argv[1], "driver")) return kxwine::PrintDriver();
    if (argc == 2 && !strcmp(argv[1], "foreign")) return kxwine::RunForeignRelease();
    if (argc == 2 && !strcmp(argv[1], "restart")) return kxwine::RunDriverRestart();
    fprintf(stderr,
            "usage: com_client create | unload DLL | crash DLL | session | sinkfault | held | "
            "driver | foreign | restart\n");
    return 2;
}
