// kxctl register / unregister / registry: the module's self-registration against the registry
// file, and the entries read back through the registry API.
#include <string.h>
#include <windows.h>

#include "commands.h"
#include "args.h"
#include "hresult_names.h"

namespace kxctl {
namespace {

const char kClassKey[] = "CLSID\\{1446EF61-7128-11D3-82D2-0050DA0D96CA}";
// The top keys that the registry command walks, each opened directly under HKEY_CLASSES_ROOT.
const char* const kServerKeys[] = {kClassKey, "Kestrix", "Kestrix.1"};

std::string Printable(const BYTE* data, DWORD size, DWORD type) {
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Drops one terminating NUL if there is one: "abc" stored in 4 bytes prints 3 characters.
        // Size is tested first because size - 1 would wrap around for empty data.
        DWORD length = size && data[size - 1] == 0 ? size - 1 : size;
        return "\"" + std::string(reinterpret_cast<const char*>(data), length) + "\"";
    }
    // A REG_DWORD of any other size falls through to the hex form, where empty data prints as
    // "hex:-".
    if (type == REG_DWORD && size == 4) {
        DWORD v;
        memcpy(&v, data, 4);
        return Hex32(v);
    }
    return "hex:" + FormatHex(data, size);
}

// Every value of `key` and of the keys below it, depth first, subkeys in enumeration order.
void ReadTree(HKEY parent, const std::string& name, const std::string& path, Json& entries,
              std::string& text) {
    HKEY key;
    // A key that cannot be opened adds nothing and raises no error, so keys missing before
    // registration simply do not show up.
    if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // The default value first, then the named ones.
    BYTE data[1024];
    DWORD size = sizeof data, type = 0;
    std::vector<std::pair<std::string, std::string>> values;
    if (RegQueryValueExA(key, nullptr, nullptr, &type, data, &size) == ERROR_SUCCESS) {
        values.emplace_back("", Printable(data, size, type));
        entries.push_back(Json{{"key", path},
                               {"value", ""},
                               {"data", Printable(data, size, type)},
                               {"bytes", uint32_t(size)}});
    }
    for (DWORD i = 0;; ++i) {
        char valueName[256];
        DWORD nameSize = sizeof valueName;
        // Both sizes are input and output: each call replaces the buffer size with the length it
        // found. Without the reset, a short value would shrink the room offered to the next one.
        size = sizeof data;
        if (RegEnumValueA(key, i, valueName, &nameSize, nullptr, &type, data, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        if (!valueName[0]) continue;  // the default, shown above
        values.emplace_back(valueName, Printable(data, size, type));
        entries.push_back(Json{{"key", path},
                               {"value", valueName},
                               {"data", Printable(data, size, type)},
                               {"bytes", uint32_t(size)}});
    }
    // Written even for a key without values, so the key itself stays visible in the text.
    text += "[HKEY_CLASSES_ROOT\\" + path + "]\n";
    for (const auto& v : values) {
        text += "  " + (v.first.empty() ? std::string("@") : "\"" + v.first + "\"") + " = " +
                v.second + "\n";
    }
    for (DWORD i = 0;; ++i) {
        char subkey[256];
        DWORD subkeySize = sizeof subkey;
        FILETIME written;
        if (RegEnumKeyExA(key, i, subkey, &subkeySize, nullptr, nullptr, nullptr, &written) !=
            ERROR_SUCCESS) {
            break;
        }
        // Name opens the subkey relative to this one, while path only builds the full name for
        // display. This key stays open until its whole subtree is read, so one handle is held per
        // level.
        ReadTree(key, subkey, path + "\\" + subkey, entries, text);
    }
    RegCloseKey(key);
}

// A registry file that cannot be read is its own failure, never a missing registration: every
// registry call on it fails, and self-registration would only say that a step failed.
void RequireReadableRegistry(const GlobalOptions& global) {
    HKEY root;
    // Opening the root with a null subkey needs no particular entry to exist, so an error here
    // concerns the registry as a whole and not a missing registration.
    LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &root);
    if (error == ERROR_SUCCESS) {
        RegCloseKey(root);
        return;
    }
    const std::string file = "the registry file " + global.registryFile;
    if (error == ERROR_BADDB) {
        throw Failure(file + " is corrupt (not in the registry file format); repair or remove it");
    }
    // Wraps the plain error code as an HRESULT so that HrText can describe it; code 5 becomes
    // 0x80070005.
    throw Failure(file + " cannot be read: " + HrText(HRESULT_FROM_WIN32(error)));
}

Report SelfRegistration(const char* command, const GlobalOptions& global, HRESULT hr) {
    Report report;
    report.json.update(Json{{"command", command},
                            {"registry", global.registryFile},
                            {"hr", HrName(hr)},
                            {"hrValue", Hex32(uint32_t(hr))}});
    // Converting to std::string makes this compare characters; two char pointers would compare
    // addresses.
    report.text = std::string(command == std::string("register") ? "DllRegisterServer"
                                                                 : "DllUnregisterServer") +
                  " into " + global.registryFile + ": " + HrText(hr) + "\n";
    // On failure the finished line becomes the exception's message, without its newline, and the
    // report is dropped.
    if (FAILED(hr)) throw Failure(report.text.substr(0, report.text.size() - 1));
    return report;
}

}  // namespace

Report RunRegister(const ParsedArgs&, const GlobalOptions& global, Session* session) {
    // Must come before the server is called, so that an unreadable file gets its own message
    // instead of a general registration error.
    RequireReadableRegistry(global);
    return SelfRegistration("register", global, session->RegisterServer());
}

Report RunUnregister(const ParsedArgs&, const GlobalOptions& global, Session* session) {
    RequireReadableRegistry(global);
    return SelfRegistration("unregister", global, session->UnregisterServer());
}

Report RunRegistry(const ParsedArgs&, const GlobalOptions& global, Session*) {
    RequireReadableRegistry(global);
    Report report;
    Json entries = Json::array();
    std::string text;
    for (const char* key : kServerKeys) ReadTree(HKEY_CLASSES_ROOT, key, key, entries, text);
    HKEY inproc;
    // Only the InprocServer32 key under the class key decides this. Other entries can therefore be
    // listed while the server counts as not registered.
    bool registered =
        RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\InprocServer32").c_str(), 0,
                      KEY_READ, &inproc) == ERROR_SUCCESS;
    // The handle is set only if the open succeeded, so only then is it closed.
    if (registered) RegCloseKey(inproc);
    report.text = "registry " + global.registryFile + ": " +
                  (registered ? "the server is registered" : "the server is not registered") +
                  "\n" + text;
    report.json.update(Json{{"command", "registry"},
                            {"registry", global.registryFile},
                            {"registered", registered},
                            {"entries", entries}});
    return report;
}

CommandRow RegisterCommand() {
    return {{"register",
             "",
             "register the server (DllRegisterServer)",
             "Calls the module's DllRegisterServer against the registry.\n",
             {},
             0,
             0,
             kNeedsSession},
            RunRegister};
}

CommandRow UnregisterCommand() {
    return {{"unregister",
             "",
             "unregister the server (DllUnregisterServer)",
             "Calls the module's DllUnregisterServer against the registry.\n",
             {},
             0,
             0,
             kNeedsSession},
            RunUnregister};
}

CommandRow RegistryCommand() {
    return {{"registry",
             "",
             "print the server's registry entries",
             "Reads back the class key, its InprocServer32 and ProgID subkeys and the two ProgID\n"
             "keys under HKEY_CLASSES_ROOT.\n",
             {},
             0,
             0,
             !kNeedsSession},
            RunRegistry};
}

}  // namespace kxctl
