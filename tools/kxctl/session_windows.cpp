// The session on Windows: the installed driver, reached through the server that COM creates
// from its registration (or a module loaded by path with --module), and through a handle of
// kxctl's own for the driver's control requests.
#include "session.h"

#include <windows.h>
#include <objbase.h>

#include <vector>

#include "device_control.h"
#include "failure.h"
#include "hresult_names.h"

namespace kxctl {

const PlatformText kPlatform = {
    "The client tool of the Kestrix server: it creates the registered class as a COM client\n"
    "does (or loads a module by path) and reaches the installed driver through its interfaces.\n",
    "The driver's state outlives a kxctl run: a value set in one run is seen by the next.\n",
    "a module to load by path (default: the registered server, through CoCreateInstance)",
    false,
};

std::string ChooseRegistry(const std::string*) {
    return "HKEY_CLASSES_ROOT";
}

namespace {

std::string ModuleFileName(HMODULE module) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, length < sizeof path ? length : 0);
}

template <class Fn>
Fn Entry(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class WindowsSession : public Session {
  public:
    explicit WindowsSession(const SessionOptions& options) : options_(options) {}
    ~WindowsSession() override { Close(); }

    DriverControl& driver() override;
    const std::string& modulePath() const override { return modulePath_; }
    IDrvAdapterMgr* adapter() override;
    int32_t RegisterServer() override { return LoadModule().registerServer(); }
    int32_t UnregisterServer() override { return LoadModule().unregisterServer(); }
    int32_t Close() override;

  private:
    struct Entries {
        GetClassObjectFn getClassObject;
        PlainFn registerServer;
        PlainFn unregisterServer;
    };
    // The module given, else kestrix.dll beside kxctl.exe; loaded once.
    Entries LoadModule();
    void CreateThroughCom();

    SessionOptions options_;
    std::unique_ptr<DeviceControl> driver_;
    std::string modulePath_;
    HMODULE module_ = nullptr;  // a reference of ours
    PlainFn canUnloadNow_ = nullptr;
    bool comStarted_ = false;
    IDrvAdapterMgr* adapter_ = nullptr;
};

DriverControl& WindowsSession::driver() {
    if (driver_) return *driver_;
    std::vector<const char*> paths{kxdriver::kLegacyDriverPath};
    if (!options_.legacyDevice) paths.insert(paths.begin(), kxdriver::kDriverPath);
    DWORD error = 0;
    for (const char* path : paths) {
        driver_ = DeviceControl::Open(path, &error);
        if (driver_) return *driver_;
    }
    std::string where = paths.size() > 1
                            ? std::string("neither ") + paths[0] + " nor " + paths[1] + " opens"
                            : std::string(paths[0]) + " does not open";
    throw Failure("no adapter driver: " + where + " (" + HrText(HRESULT_FROM_WIN32(error)) +
                  "); install and start it");
}

WindowsSession::Entries WindowsSession::LoadModule() {
    if (!module_) {
        std::string path = options_.modulePath;
        if (path.empty()) {
            path = ModuleFileName(nullptr);
            path = path.substr(0, path.find_last_of("\\/") + 1) + "kestrix.dll";
        }
        // The module's DllMain runs here and already talks to the driver, when there is one.
        module_ = LoadLibraryA(path.c_str());
        if (!module_) {
            throw Failure("cannot load the module " + path + ": " +
                          HrText(HRESULT_FROM_WIN32(GetLastError())));
        }
        modulePath_ = path;
        canUnloadNow_ = Entry<PlainFn>(module_, "DllCanUnloadNow");
    }
    Entries entries{Entry<GetClassObjectFn>(module_, "DllGetClassObject"),
                    Entry<PlainFn>(module_, "DllRegisterServer"),
                    Entry<PlainFn>(module_, "DllUnregisterServer")};
    if (!canUnloadNow_ || !entries.getClassObject || !entries.registerServer ||
        !entries.unregisterServer) {
        throw Failure(modulePath_ + " does not export the four Dll entry points");
    }
    return entries;
}

void WindowsSession::CreateThroughCom() {
    // Apartment threaded, as the class is registered: COM then creates it in this thread's
    // apartment and hands out its own pointers, with no marshalling in between.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) throw Failure("CoInitializeEx: " + HrText(hr));
    comStarted_ = true;
    void* object = nullptr;
    hr =
        CoCreateInstance(CLSID_Kestrix, nullptr, CLSCTX_INPROC_SERVER, IID_IDrvAdapterMgr, &object);
    if (hr == REGDB_E_CLASSNOTREG) {
        throw Failure("the server is not registered (kxctl register, or regsvr32 kestrix.dll): " +
                      HrText(hr));
    }
    if (hr == CLASS_E_CLASSNOTAVAILABLE) {
        throw Failure(
            "no adapter driver: the server cannot reach it (CoCreateInstance: " + HrText(hr) + ")");
    }
    if (FAILED(hr) || !object) throw Failure("CoCreateInstance(IDrvAdapterMgr): " + HrText(hr));
    adapter_ = static_cast<IDrvAdapterMgr*>(object);
    // The module COM loaded, found from the object's table: its name for the reports, and a
    // reference of ours so that DllCanUnloadNow can be asked at the end.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           *reinterpret_cast<LPCSTR*>(object), &module_)) {
        modulePath_ = ModuleFileName(module_);
        canUnloadNow_ = Entry<PlainFn>(module_, "DllCanUnloadNow");
    }
}

IDrvAdapterMgr* WindowsSession::adapter() {
    if (adapter_) return adapter_;
    driver();  // a missing driver is named before the server is asked
    if (options_.modulePath.empty()) {
        CreateThroughCom();
    } else {
        adapter_ = CreateRootThrough(LoadModule().getClassObject);
    }
    return adapter_;
}

int32_t WindowsSession::Close() {
    if (adapter_) {
        adapter_->Release();
        adapter_ = nullptr;
    }
    HRESULT hr = canUnloadNow_ ? canUnloadNow_() : S_OK;
    canUnloadNow_ = nullptr;
    if (module_) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    if (comStarted_) {
        CoUninitialize();
        comStarted_ = false;
    }
    driver_.reset();
    return hr;
}

}  // namespace

std::unique_ptr<Session> Session::Open(const SessionOptions& options) {
    return std::unique_ptr<Session>(new WindowsSession(options));
}

}  // namespace kxctl
