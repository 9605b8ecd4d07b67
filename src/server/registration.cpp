// Self-registration: the class key with its in-process server and threading model, and the
// two ProgID keys, all under HKEY_CLASSES_ROOT. Every step is tried; any failed step makes the
// result SELFREG_E_CLASS. What is not registered needs no unregistering.
#include <objbase.h>
#include <olectl.h>
#include <string.h>

#include <kestrix/kestrix.h>

#include "server/module.h"

namespace kx {
namespace {

constexpr char kFriendlyName[] = "Orbix 4Z  ";
constexpr char kProgId[] = "Kestrix.1";
constexpr char kIndependentProgId[] = "Kestrix";
constexpr char kThreadingModel[] = "Apartment";
constexpr char kInprocServer[] = "InprocServer32";

constexpr DWORD kModulePathBytes = 512;
constexpr DWORD kClsidTextBytes = 39;
constexpr DWORD kClassKeyBytes = 64;
constexpr DWORD kKeyPathBytes = 1024;
constexpr DWORD kSubkeyNameBytes = 256;

// The text "{1446EF61-...}" of the server's CLSID.
bool ClsidText(char (&text)[kClsidTextBytes]) {
    LPOLESTR wide = nullptr;
    if (FAILED(StringFromCLSID(CLSID_Kestrix, &wide))) return false;
    int converted =
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, kClsidTextBytes, nullptr, nullptr);
    CoTaskMemFree(wide);
    return converted != 0;
}

// Appends source to the text in target; false when it does not fit.
template <DWORD N>
bool Append(char (&target)[N], const char* source) {
    size_t used = strlen(target), length = strlen(source);
    if (used + length >= N) return false;
    memcpy(target + used, source, length + 1);
    return true;
}

bool SetDefaultValue(HKEY key, const char* text) {
    return RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          DWORD(lstrlenA(text) + 1)) == ERROR_SUCCESS;
}

// Creates HKEY_CLASSES_ROOT\keyPath[\subkey] and, when value is given, sets its default value.
bool CreateKeyAndValue(const char* keyPath, const char* subkey, const char* value) {
    char path[kKeyPathBytes] = "";
    if (!Append(path, keyPath)) return false;
    if (subkey && !(Append(path, "\\") && Append(path, subkey))) return false;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    bool written = !value || SetDefaultValue(key, value);
    RegCloseKey(key);
    return written;
}

// "ThreadingModel" on the class key's InprocServer32, through keys that must already exist.
bool SetThreadingModel(const char* classKey) {
    HKEY classRoot = nullptr, server = nullptr;
    if (RegOpenKeyA(HKEY_CLASSES_ROOT, classKey, &classRoot) != ERROR_SUCCESS) return false;
    bool written = false;
    if (RegOpenKeyA(classRoot, kInprocServer, &server) == ERROR_SUCCESS) {
        written = RegSetValueExA(server, "ThreadingModel", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(kThreadingModel),
                                 sizeof kThreadingModel) == ERROR_SUCCESS;
        RegCloseKey(server);
    }
    RegCloseKey(classRoot);
    return written;
}

// The module's full path; false when it is unknown or did not fit, so that no cut or empty
// path is registered.
bool ModulePath(char (&path)[kModulePathBytes]) {
    DWORD length = GetModuleFileNameA(ModuleInstance(), path, kModulePathBytes);
    return length != 0 && length < kModulePathBytes;
}

// Deletes parent\name with everything below it, depth first; a Win32 error code.
LONG DeleteKeyTree(HKEY parent, const char* name) {
    HKEY key = nullptr;
    LONG error = RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key);
    if (error != ERROR_SUCCESS) return error;
    char subkey[kSubkeyNameBytes];
    DWORD size = sizeof subkey;
    FILETIME written;
    // Index 0 each time: a deleted subkey's place is taken by the next one.
    while (RegEnumKeyExA(key, 0, subkey, &size, nullptr, nullptr, nullptr, &written) ==
           ERROR_SUCCESS) {
        error = DeleteKeyTree(key, subkey);
        if (error != ERROR_SUCCESS) {
            RegCloseKey(key);
            return error;
        }
        size = sizeof subkey;
    }
    RegCloseKey(key);
    return RegDeleteKeyA(parent, name);
}

}  // namespace
}  // namespace kx

using namespace kx;

STDAPI DllRegisterServer(void) {
    char clsid[kClsidTextBytes];
    char classKey[kClassKeyBytes] = "CLSID\\";
    if (!ClsidText(clsid) || !Append(classKey, clsid)) return SELFREG_E_CLASS;
    char modulePath[kModulePathBytes];
    bool pathKnown = ModulePath(modulePath);

    bool ok = CreateKeyAndValue(classKey, nullptr, kFriendlyName);
    ok &= pathKnown && CreateKeyAndValue(classKey, kInprocServer, modulePath);
    ok &= SetThreadingModel(classKey);
    ok &= CreateKeyAndValue(classKey, "ProgID", kProgId);
    ok &= CreateKeyAndValue(classKey, "VersionIndependentProgID", kIndependentProgId);
    ok &= CreateKeyAndValue(kIndependentProgId, nullptr, kFriendlyName);
    ok &= CreateKeyAndValue(kIndependentProgId, "CLSID", clsid);
    ok &= CreateKeyAndValue(kIndependentProgId, "CurVer", kProgId);
    ok &= CreateKeyAndValue(kProgId, nullptr, kFriendlyName);
    ok &= CreateKeyAndValue(kProgId, "CLSID", clsid);
    return ok ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer(void) {
    char clsid[kClsidTextBytes];
    char classKey[kClassKeyBytes] = "CLSID\\";
    if (!ClsidText(clsid) || !Append(classKey, clsid)) return SELFREG_E_CLASS;
    const char* const trees[] = {classKey, kIndependentProgId, kProgId};
    bool ok = true;
    for (const char* tree : trees) {
        LONG error = DeleteKeyTree(HKEY_CLASSES_ROOT, tree);
        ok &= error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND;
    }
    return ok ? S_OK : SELFREG_E_CLASS;
}
