// One run's connection to the server, made the way a COM host makes it, and to the driver
// behind it. On Linux the substitute driver is attached in process and the module loaded with
// dlopen; on Windows the installed driver is reached through the server created by COM (or a
// module loaded by path). At the end everything is released and DllCanUnloadNow asked.
#ifndef KXCTL_SESSION_H
#define KXCTL_SESSION_H

#include <kestrix/kestrix.h>

#include <memory>
#include <string>

#include "driver_control.h"

namespace kxctl {

struct SessionOptions {
    std::string modulePath;  // empty: the platform's default (see kPlatform.moduleHelp)
    bool legacyDevice = false;
};

// The words of help texts that differ between the platforms.
struct PlatformText {
    const char* about;       // what kxctl does to reach the server
    const char* stateNote;   // how long the driver's state lives
    const char* moduleHelp;  // what --module is, and its default
    bool registryFile;       // whether --registry FILE applies
};
extern const PlatformText kPlatform;

// Where self-registration goes: the file given (or the default one) on Linux, where it is set
// before the module loads; the system registry on Windows, which has no --registry option.
// Throws UsageError.
std::string ChooseRegistry(const std::string* file);

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
using PlainFn = HRESULT(STDAPICALLTYPE*)();

// DllGetClassObject, then the factory's CreateInstance(IID_IDrvAdapterMgr); throws Failure.
IDrvAdapterMgr* CreateRootThrough(GetClassObjectFn getClassObject);

class Session {
  public:
    static std::unique_ptr<Session> Open(const SessionOptions& options);  // throws Failure
    virtual ~Session() = default;

    // The driver, reached on first use; throws Failure("no adapter driver: ...") when none is.
    virtual DriverControl& driver() = 0;
    virtual const std::string& modulePath() const = 0;
    const std::string& devicePath() { return driver().path(); }

    // The root object, created on first use; the session keeps the reference (borrowed).
    virtual IDrvAdapterMgr* adapter() = 0;

    virtual int32_t RegisterServer() = 0;
    virtual int32_t UnregisterServer() = 0;

    // Releases the root, asks DllCanUnloadNow and unloads the module; answers DllCanUnloadNow's
    // result. Every interface taken from the module must be released before.
    virtual int32_t Close() = 0;
};

}  // namespace kxctl

#endif
