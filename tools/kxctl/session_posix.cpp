// The session on Linux: the substitute driver embedded through its in-process host, the module
// loaded with dlopen.
#include "session.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <kxregistry.h>

#include "failure.h"
#include "hresult_names.h"

namespace kxctl {

const PlatformText kPlatform = {
    "The client tool of the Kestrix server: it attaches the embedded substitute driver,\n"
    "loads libkestrix.so as a COM host does and uses the server's interfaces.\n",
    "The embedded driver's state lives for one kxctl run: a value set in one run is back to its\n"
    "default in the next.\n",
    "the module to load (default: libkestrix.so beside kxctl)",
    true,
};

// The argument wins, then a non-empty KESTRIX_REGISTRY, then .kestrix-registry in HOME, or in the
// current directory when HOME is unset or empty. Later lookups depend on the KxSetRegistryFile
// call, not on the string returned, which only tells the caller what was chosen.
std::string ChooseRegistry(const std::string* file) {
    std::string chosen;
    if (file) {
        chosen = *file;
    } else if (const char* variable = getenv("KESTRIX_REGISTRY"); variable && *variable) {
        chosen = variable;
    } else {
        const char* home = getenv("HOME");
        chosen = std::string(home && *home ? home : ".") + "/.kestrix-registry";
    }
    if (!KxSetRegistryFile(chosen.c_str())) throw UsageError("bad registry file '" + chosen + "'");
    return chosen;
}

namespace {

// libkestrix.so beside kxctl (the build tree), else where an installed copy keeps it.
std::string DefaultModulePath() {
    char exe[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the length it returns.
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // A bare name makes dlopen search the system's library paths.
    if (length <= 0) return "libkestrix.so";
    std::string path(exe, size_t(length));
    // Keeps the slash: /opt/bin/kxctl gives /opt/bin/. Without a slash, npos + 1 wraps to 0 and
    // the directory is empty.
    std::string directory = path.substr(0, path.rfind('/') + 1);
    std::string beside = directory + "libkestrix.so";
    if (access(beside.c_str(), F_OK) == 0) return beside;
    // The installed directory is joined to the directory of kxctl, so it has to be given relative
    // to it.
    return directory + KXCTL_INSTALLED_MODULE_DIR + "/libkestrix.so";
}

class EmbeddedDriver : public DriverControl {
  public:
    explicit EmbeddedDriver(std::unique_ptr<kxdriver::Driver> driver)
        : driver_(std::move(driver)) {}

    const std::string& path() const override { return driver_->path(); }
    std::vector<kxdriver::ObjectInfo> Objects() const override { return driver_->Objects(); }
    kxdriver::EventCounters Counters() const override { return driver_->Counters(); }
    // The embedded driver serves this process alone, and lives as long as the session.
    kxdriver::EventCounters OwnCounters() const override { return driver_->Counters(); }
    bool CountsPerProcess() const override { return true; }
    bool Gone() const override { return false; }
    uint32_t CallbackManagerId() const override { return driver_->CallbackManagerId(); }
    int32_t StartActivity(uint32_t eventsPerSecond, uint32_t target) override {
        return driver_->StartActivity(eventsPerSecond, target);
    }
    int32_t EmitActivity(uint32_t ticks, uint32_t target) override {
        return driver_->EmitActivity(ticks, target);
    }
    int32_t StopActivity() override { return driver_->StopActivity(); }

  private:
    std::unique_ptr<kxdriver::Driver> driver_;
};

// Unlike a session that connects on demand, this one attaches the driver and loads the module in
// its constructor; only the root object waits for its first use.
class PosixSession : public Session {
  public:
    explicit PosixSession(const SessionOptions& options);
    // Does nothing more when Close was already called, since module_ is null by then.
    ~PosixSession() override { Close(); }

    DriverControl& driver() override { return *driver_; }
    const std::string& modulePath() const override { return modulePath_; }
    IDrvAdapterMgr* adapter() override;
    int32_t RegisterServer() override { return registerServer_(); }
    int32_t UnregisterServer() override { return unregisterServer_(); }
    int32_t Close() override;

  private:
    void* Symbol(const char* name);

    std::unique_ptr<EmbeddedDriver> driver_;
    std::string modulePath_;
    void* module_ = nullptr;
    // These four point into the loaded module and must not be called after Close.
    GetClassObjectFn getClassObject_ = nullptr;
    PlainFn canUnloadNow_ = nullptr;
    PlainFn registerServer_ = nullptr;
    PlainFn unregisterServer_ = nullptr;
    IDrvAdapterMgr* adapter_ = nullptr;
};

PosixSession::PosixSession(const SessionOptions& options)
    : modulePath_(options.modulePath.empty() ? DefaultModulePath() : options.modulePath) {
    const char* device = options.legacyDevice ? kxdriver::kLegacyDriverPath : kxdriver::kDriverPath;
    std::unique_ptr<kxdriver::Driver> driver = kxdriver::Driver::Start(device);
    if (!driver) throw Failure(std::string("cannot attach the driver at ") + device);
    // Stored in the member before the module loads, so that a later throw destroys the driver too.
    driver_.reset(new EmbeddedDriver(std::move(driver)));

    // The module's DllMain runs here and already talks to the driver.
    module_ = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        // dlerror may return null, and the module's path then stands in for the reason.
        const char* why = dlerror();
        throw Failure("cannot load the module: " + std::string(why ? why : modulePath_));
    }
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(Symbol("DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<PlainFn>(Symbol("DllCanUnloadNow"));
    registerServer_ = reinterpret_cast<PlainFn>(Symbol("DllRegisterServer"));
    unregisterServer_ = reinterpret_cast<PlainFn>(Symbol("DllUnregisterServer"));
}

// Called from the constructor only. A throw there skips the destructor, and with it Close, so the
// module has to be unloaded here before the failure is reported.
void* PosixSession::Symbol(const char* name) {
    void* symbol = dlsym(module_, name);
    if (!symbol) {
        dlclose(module_);
        module_ = nullptr;
        throw Failure(modulePath_ + " does not export " + name);
    }
    return symbol;
}

IDrvAdapterMgr* PosixSession::adapter() {
    if (!adapter_) adapter_ = CreateRootThrough(getClassObject_);
    return adapter_;
}

// The order matters: the root is released, the module asked and unloaded, and the driver it talks
// to goes last. A second call finds no module and answers S_OK.
int32_t PosixSession::Close() {
    if (!module_) return S_OK;
    if (adapter_) {
        adapter_->Release();
        adapter_ = nullptr;
    }
    // Asked after the root is gone, so that S_FALSE points to some other reference still held. The
    // module is unloaded whatever the answer.
    HRESULT hr = canUnloadNow_();
    dlclose(module_);
    module_ = nullptr;
    driver_.reset();
    return hr;
}

}  // namespace

std::unique_ptr<Session> Session::Open(const SessionOptions& options) {
    return std::unique_ptr<Session>(new PosixSession(options));
}

}  // namespace kxctl
