// The built libkestrix.so as a host sees it: attach a device, dlopen, call the exports, dlclose.
#include <gtest/gtest.h>
#include <kestrix/kestrix.h>
#include <windows.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/scripted_device.h"

using namespace kxtest;

namespace {

constexpr DWORD kRemoteUnknownWire = 3;
constexpr DWORD kRootWire = 6;
constexpr DWORD kManagerLookupId = 0xA5A50000;
constexpr DWORD kManagerId = 0x00010077;  // only its low 16 bits name the manager
constexpr DWORD kRootId = 0x42;

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
using NoArgumentFn = HRESULT(STDAPICALLTYPE*)();

std::vector<BYTE> FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// The device as the driver answers at load: the manager's id for the lookup on the fixed id,
// and the manager itself for the query that builds its proxy.
void ScriptDriver(ScriptedDevice& device) {
    device.On(kRemoteUnknownWire, 0, [](const Exchange& e) {
        DWORD id = e.ObjectId() == kManagerLookupId ? kManagerId : (kManagerId & 0xFFFF);
        return Answer::Reply(Bytes().U32(S_OK).U32(id).U32(0));
    });
    device.On(kRootWire, 0,
              [](const Exchange&) { return Answer::Reply(Bytes().U32(kRootId).U32(0)); });
}

LONG WINAPI HostFilter(EXCEPTION_POINTERS*) {
    return 0;
}

// What the module's query for ICallbackManager on objectId looks like.
std::string ManagerQuery(DWORD objectId) {
    return Hex(
        Bytes().Header(kRemoteUnknownWire, 0, objectId).Iid(IID_ICallbackManager).U32(0).U32(0));
}

TEST(ModuleLoadTest, LoadingAndUnloadingRunDllMainInOrder) {
    ScriptedDevice device;
    ScriptDriver(device);
    SetUnhandledExceptionFilter(&HostFilter);

    void* module = dlopen(KX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();

    // Attach: the crash filter replaced the host's; the callback manager was looked up on the
    // fixed id and built on the low 16 bits of the id the driver gave.
    LPTOP_LEVEL_EXCEPTION_FILTER installed = SetUnhandledExceptionFilter(&HostFilter);
    EXPECT_NE(nullptr, installed);
    EXPECT_NE(&HostFilter, installed);
    SetUnhandledExceptionFilter(installed);

    std::vector<Exchange> load = device.Exchanges();
    ASSERT_EQ(2u, load.size());
    EXPECT_EQ(ManagerQuery(kManagerLookupId), Hex(load[0].request));
    EXPECT_EQ(12u, load[0].replyLength);
    EXPECT_EQ(ManagerQuery(kManagerId & 0xFFFF), Hex(load[1].request));
    EXPECT_EQ(1u, device.OpenHandles());  // the manager's own; the lookup handles are closed

    auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<NoArgumentFn>(dlsym(module, "DllCanUnloadNow"));
    auto registerServer = reinterpret_cast<NoArgumentFn>(dlsym(module, "DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<NoArgumentFn>(dlsym(module, "DllUnregisterServer"));
    ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
    EXPECT_EQ(nullptr, dlsym(module, "DllMain"));  // not exported on this platform

    EXPECT_EQ(S_OK, canUnloadNow()) << "the module's own manager reference does not count";

    // The module handle resolves to the module's path, which registration records.
    EXPECT_EQ(S_OK, registerServer());
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CLASSES_ROOT,
                            "CLSID\\{1446EF61-7128-11D3-82D2-0050DA0D96CA}\\InprocServer32", 0,
                            KEY_READ, &key));
    char path[512] = "";
    DWORD size = sizeof path;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, nullptr, nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(path), &size));
    RegCloseKey(key);
    char expected[PATH_MAX];
    ASSERT_NE(nullptr, realpath(KX_MODULE_PATH, expected));
    EXPECT_STREQ(expected, path);
    EXPECT_EQ(S_OK, unregisterServer());

    // A client leaks the root proxy.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK,
              getClassObject(CLSID_Kestrix, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    void* root = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &root));
    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(S_FALSE, canUnloadNow());

    device.ClearLog();
    ASSERT_EQ(0, dlclose(module));

    // Detach: the manager's release, then the sweep's release of the leaked proxy; the crash
    // filter gave the host's back.
    std::vector<Exchange> unload = device.Exchanges();
    ASSERT_EQ(2u, unload.size());
    EXPECT_EQ(Hex(Bytes().Header(kRemoteUnknownWire, 2, kManagerId & 0xFFFF).U32(6)),
              Hex(unload[0].request));
    EXPECT_EQ(Hex(Bytes().Header(kRemoteUnknownWire, 2, kRootId).U32(1)), Hex(unload[1].request));
    EXPECT_EQ(0u, device.OpenHandles());
    EXPECT_EQ(&HostFilter, SetUnhandledExceptionFilter(nullptr));
}

TEST(ModuleLoadTest, WithoutADriverTheModuleLoadsAndOffersNoClass) {
    void* module = dlopen(KX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    ASSERT_NE(nullptr, getClassObject);
    void* out = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(CLSID_Kestrix, IID_IClassFactory, &out));
    EXPECT_EQ(reinterpret_cast<void*>(0xDEADBEEF), out);
    EXPECT_EQ(0, dlclose(module));
}

TEST(ModuleFileTest, ModuleAndCompatLibraryAre32BitIntelObjects) {
    for (const char* path : {KX_MODULE_PATH, KX_COMPAT_PATH}) {
        SCOPED_TRACE(path);
        std::vector<BYTE> bytes = FileBytes(path);
        ASSERT_GE(bytes.size(), 20u);
        EXPECT_EQ((std::vector<BYTE>{0x7f, 'E', 'L', 'F'}),
                  std::vector<BYTE>(bytes.begin(), bytes.begin() + 4));
        EXPECT_EQ(1, bytes[4]);                    // ELFCLASS32
        EXPECT_EQ(1, bytes[5]);                    // little-endian
        EXPECT_EQ(3, bytes[16] | bytes[17] << 8);  // ET_DYN
        EXPECT_EQ(3, bytes[18] | bytes[19] << 8);  // EM_386
    }
}

TEST(ModuleFileTest, TheVersionMarkerIsInTheModule) {
    const BYTE marker[24] = {'Q', 'X', 'F', 'I', 'L', 'E', 'V', 'E', 'R', 0, 1, 0,
                             0,   0,   1,   0,   0,   0,   0,   0,   0,   0, 0, 0};
    std::vector<BYTE> bytes = FileBytes(KX_MODULE_PATH);
    auto found = std::search(bytes.begin(), bytes.end(), marker, marker + sizeof marker);
    ASSERT_NE(bytes.end(), found);
    EXPECT_EQ(bytes.end(), std::search(found + 1, bytes.end(), marker, marker + sizeof marker));
}

}  // namespace
