// A client of the built module whose notification sink overflows its stack: the sink runs on
// the callback manager's worker, so the overflow is the worker's. The module's loading
// installs the reporter, as in any host.
#include <kestrix/kestrix.h>
#include <kestrix/com_ref.h>
#include <kxdriver/driver.h>

#include <dlfcn.h>
#include <unistd.h>

namespace {

__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[256];
    frame[0] = char(depth);
    if (depth < 0) return 0;  // never: the stack runs out first
    return Recurse(depth + 1) + frame[0];
}

class OverflowingSink final : public kestrix::EventSinkBase {
  public:
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD, DWORD, DWORD) override { return HRESULT(Recurse(0)); }
};

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);

}  // namespace

int main() {
    std::unique_ptr<kxdriver::Driver> driver = kxdriver::Driver::Start();
    void* module = dlopen(KX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!driver || !module) return 2;
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    if (!getClassObject || FAILED(getClassObject(CLSID_Kestrix, IID_IClassFactory,
                                                 reinterpret_cast<void**>(&factory))))
        return 3;
    IDrvAdapterMgr* root = nullptr;
    IDrvDevice* device = nullptr;
    IDrvRemote* remote = nullptr;
    if (FAILED(factory->CreateInstance(nullptr, IID_IDrvAdapterMgr,
                                       reinterpret_cast<void**>(&root))) ||
        FAILED(root->Slot3(0, &device)) ||
        FAILED(device->Slot3(IID_IDrvRemote, reinterpret_cast<void**>(&remote))))
        return 4;
    static OverflowingSink sink;
    DWORD cookie = 0;
    if (FAILED(remote->RegisterSink(&sink, 0, 0, &cookie)) || FAILED(driver->EmitActivity(1)))
        return 5;
    for (;;) pause();  // until the worker's fault ends the process
}
