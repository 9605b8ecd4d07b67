// The module's whole life in a host against loading and unloading an empty library: dlopen,
// DllGetClassObject, CreateInstance of the root, release, DllCanUnloadNow, dlclose.
#include <dlfcn.h>
#include <kestrix/kestrix.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_device.h"
#include "bench_harness.h"
#include "bench_sections.h"

namespace kxbench {
namespace {

std::string BesideThisProgram(const char* name) {
    char path[4096];
    // readlink writes no terminating zero, so the length it returns sets the end of the string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return name;
    std::string self(path, size_t(length));
    // /opt/bench/run becomes /opt/bench/ plus name. Without a slash rfind gives npos, npos + 1
    // wraps to 0 and the name stands alone.
    return self.substr(0, self.rfind('/') + 1) + name;
}

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// One load, use and unload; false when any step up to creating the root fails. The root and the
// factory are released before dlclose, since their code lives in the library.
bool ModuleLife(const std::string& module) {
    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto get = reinterpret_cast<GetClassObject>(dlsym(library, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    IDrvAdapterMgr* root = nullptr;
    bool ok =
        get && SUCCEEDED(get(CLSID_Kestrix, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    if (ok) {
        ok = SUCCEEDED(
            factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, reinterpret_cast<void**>(&root)));
        if (root) root->Release();
        factory->Release();
    }
    dlclose(library);
    return ok;
}

void EmptyLife(const std::string& empty) {
    void* library = dlopen(empty.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) dlclose(library);
}

}  // namespace

void RunModuleBench() {
    BenchDevice device;  // answers the root request with an object id
    const std::string module = BesideThisProgram("libkestrix.so");
    const std::string empty = BesideThisProgram("libkx_empty.so");
    // A trial run, because the timed runs drop ModuleLife's result and would time failures too.
    if (!ModuleLife(module)) {
        printf("module bench: cannot load and use %s\n", module.c_str());
        return;
    }
    PrintHeader("module: load, class object, root, release, unload", "module", "empty lib");
    // 15 timed rounds of 20 lives, after one warm-up batch, make 320 lives of each library.
    PrintPair("dlopen ... dlclose",
              ComparePair([&] { ModuleLife(module); }, [&] { EmptyLife(empty); }, 20, 15));
}

}  // namespace kxbench
