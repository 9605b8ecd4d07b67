// One run's connection to the server, made the way a COM host makes it: the substitute driver
// attached at the device path, the module loaded, DllGetClassObject, the class factory's
// CreateInstance for the root interface; at the end everything released, DllCanUnloadNow asked
// and the module unloaded before the driver goes.
#ifndef KXCTL_SESSION_H
#define KXCTL_SESSION_H

#include <kestrix/kestrix.h>
#include <kxdriver/driver.h>

#include <memory>
#include <string>

namespace kxctl {

struct SessionOptions {
    std::string modulePath;  // empty: libkestrix.so beside the kxctl executable
    bool legacyDevice = false;
};

std::string DefaultModulePath();

class Session {
  public:
    explicit Session(const SessionOptions& options);  // throws Failure
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    kxdriver::Driver& driver() { return *driver_; }
    const std::string& modulePath() const { return modulePath_; }
    const std::string& devicePath() const { return driver_->path(); }

    // The root object, created on first use; the session keeps the reference (borrowed).
    IDrvAdapterMgr* adapter();

    int32_t RegisterServer();
    int32_t UnregisterServer();

    // Releases the root, asks DllCanUnloadNow and unloads the module; answers DllCanUnloadNow's
    // result. Every interface taken from the module must be released before.
    int32_t Close();

  private:
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
    using PlainFn = HRESULT(STDAPICALLTYPE*)();

    void* Symbol(const char* name);

    std::unique_ptr<kxdriver::Driver> driver_;
    std::string modulePath_;
    void* module_ = nullptr;
    GetClassObjectFn getClassObject_ = nullptr;
    PlainFn canUnloadNow_ = nullptr;
    PlainFn registerServer_ = nullptr;
    PlainFn unregisterServer_ = nullptr;
    IDrvAdapterMgr* adapter_ = nullptr;
};

}  // namespace kxctl

#endif
