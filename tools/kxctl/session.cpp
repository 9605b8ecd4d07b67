#include "session.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "failure.h"
#include "hresult_names.h"

namespace kxctl {

std::string DefaultModulePath() {
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return "libkestrix.so";
    std::string path(exe, size_t(length));
    size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "libkestrix.so";
}

Session::Session(const SessionOptions& options)
    : modulePath_(options.modulePath.empty() ? DefaultModulePath() : options.modulePath) {
    const char* device = options.legacyDevice ? kxdriver::kLegacyDriverPath : kxdriver::kDriverPath;
    driver_ = kxdriver::Driver::Start(device);
    if (!driver_) throw Failure(std::string("cannot attach the driver at ") + device);

    // The module's DllMain runs here and already talks to the driver.
    module_ = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        const char* why = dlerror();
        throw Failure("cannot load the module: " + std::string(why ? why : modulePath_));
    }
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(Symbol("DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<PlainFn>(Symbol("DllCanUnloadNow"));
    registerServer_ = reinterpret_cast<PlainFn>(Symbol("DllRegisterServer"));
    unregisterServer_ = reinterpret_cast<PlainFn>(Symbol("DllUnregisterServer"));
}

Session::~Session() {
    Close();
}

void* Session::Symbol(const char* name) {
    void* symbol = dlsym(module_, name);
    if (!symbol) {
        dlclose(module_);
        module_ = nullptr;
        throw Failure(modulePath_ + " does not export " + name);
    }
    return symbol;
}

IDrvAdapterMgr* Session::adapter() {
    if (adapter_) return adapter_;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        getClassObject_(CLSID_Kestrix, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory) throw Failure("DllGetClassObject: " + HrText(hr));
    void* object = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &object);
    factory->Release();
    if (FAILED(hr) || !object) {
        throw Failure("IClassFactory::CreateInstance(IDrvAdapterMgr): " + HrText(hr));
    }
    adapter_ = static_cast<IDrvAdapterMgr*>(object);
    return adapter_;
}

int32_t Session::RegisterServer() {
    return registerServer_();
}

int32_t Session::UnregisterServer() {
    return unregisterServer_();
}

int32_t Session::Close() {
    if (!module_) return S_OK;
    if (adapter_) {
        adapter_->Release();
        adapter_ = nullptr;
    }
    HRESULT hr = canUnloadNow_();
    dlclose(module_);
    module_ = nullptr;
    driver_.reset();
    return hr;
}

}  // namespace kxctl
