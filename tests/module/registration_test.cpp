// DllRegisterServer and DllUnregisterServer over the Win32 layer's registry.
#include <gtest/gtest.h>
#include <kestrix/kestrix.h>
#include <kxregistry.h>
#include <olectl.h>
#include <windows.h>

#include <stdlib.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/registry_fixture.h"

namespace {

constexpr char kClsid[] = "{1446EF61-7128-11D3-82D2-0050DA0D96CA}";
const std::string kClassKey = std::string("CLSID\\") + kClsid;

// The registry below HKEY_CLASSES_ROOT as lines "path" for each key and "path|name|type|bytes"
// for each value, bytes shown as text with \0 for a zero.
void DumpKey(HKEY key, const std::string& path, std::vector<std::string>* lines) {
    // The root is dumped with an empty path and gets no line of its own, so an empty registry
    // dumps as no lines at all.
    if (!path.empty()) lines->push_back(path);
    char name[256];
    BYTE data[1024];
    for (DWORD i = 0;; ++i) {
        // Both sizes are in-out: the call overwrites them with the lengths it found, so they must
        // be set back to the full buffer sizes before each value.
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS) {
            break;
        }
        std::string text;
        for (DWORD b = 0; b < dataSize; ++b)
            text += data[b] ? std::string(1, char(data[b])) : "\\0";
        lines->push_back(path + "|" + name + "|" + std::to_string(type) + "|" + text);
    }
    // Subkeys come after the key's own values, and each is dumped whole before the next one.
    // Registered() lists its lines in this same depth-first order.
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        HKEY child = nullptr;
        // A fatal assertion returns from the current function only, and gtest allows it only where
        // the return type is void. That is why the lines go out through a pointer.
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key, name, 0, KEY_READ, &child));
        DumpKey(child, path.empty() ? name : path + "\\" + name, lines);
        RegCloseKey(child);
    }
}

std::vector<std::string> Dump() {
    std::vector<std::string> lines;
    DumpKey(HKEY_CLASSES_ROOT, "", &lines);
    return lines;
}

// A null module handle names the running executable, so the InprocServer32 path expected here is
// the test program's own.
std::string ModulePath() {
    char path[512];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

// The registration as Dump shows it, in its order (names sorted without regard to case).
std::vector<std::string> Registered() {
    // REG_SZ is 1. A default value has an empty name, so its line has two bars in a row: c + "|" +
    // sz gives "CLSID\{...}||1|", while a named value reads "|ThreadingModel|1|".
    const std::string sz = "|1|";
    const std::string c = kClassKey;
    return {
        "CLSID",
        c,
        c + "|" + sz + "Orbix 4Z  \\0",
        c + "\\InprocServer32",
        c + "\\InprocServer32|" + sz + ModulePath() + "\\0",
        c + "\\InprocServer32|ThreadingModel" + sz + "Apartment\\0",
        c + "\\ProgID",
        c + "\\ProgID|" + sz + "Kestrix.1\\0",
        c + "\\VersionIndependentProgID",
        c + "\\VersionIndependentProgID|" + sz + "Kestrix\\0",
        "Kestrix",
        "Kestrix|" + sz + "Orbix 4Z  \\0",
        "Kestrix\\CLSID",
        "Kestrix\\CLSID|" + sz + kClsid + "\\0",
        "Kestrix\\CurVer",
        "Kestrix\\CurVer|" + sz + "Kestrix.1\\0",
        "Kestrix.1",
        "Kestrix.1|" + sz + "Orbix 4Z  \\0",
        "Kestrix.1\\CLSID",
        "Kestrix.1\\CLSID|" + sz + kClsid + "\\0",
    };
}

// Drops the first line equal to each entry of missing and keeps the order of the rest. An entry
// that matches nothing is passed over, so a misspelt one shows up only when the result is compared
// with Dump(). The erase invalidates the iterator, hence the break.
std::vector<std::string> Without(std::vector<std::string> lines,
                                 const std::vector<std::string>& missing) {
    for (const std::string& m : missing) {
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            if (*it == m) {
                lines.erase(it);
                break;
            }
        }
    }
    return lines;
}

// Makes the key and any parents it lacks, but puts the Foreign value on the last key only. Its two
// bytes are the x and its terminator, which Dump shows as "Foreign|1|x\0".
void CreateKey(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "Foreign", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
    RegCloseKey(key);
}

std::string refusedKey;  // the full key path the write hook refuses
// The hook is a plain function and cannot capture, so the key to refuse is passed in a global.
// Only that exact path is refused, without regard to case; keys above and below it go through.
BOOL RefuseOneKey(const char* path) {
    return strcasecmp(refusedKey.c_str(), path) != 0;
}

using RegistrationTest = RegistryFixture;

TEST_F(RegistrationTest, RegisterWritesTheTenEntriesWithTheirTerminators) {
    EXPECT_EQ(S_OK, DllRegisterServer());
    EXPECT_EQ(Registered(), Dump());
    // The stored sizes count the terminator: ten characters, two of them trailing spaces, make 11
    // bytes, and the 38 characters of the class id make 39.
    EXPECT_EQ(Stored(REG_SZ, "Orbix 4Z  ", 11), ReadValue(kClassKey.c_str(), nullptr));
    EXPECT_EQ(Stored(REG_SZ, "Apartment", 10),
              ReadValue((kClassKey + "\\InprocServer32").c_str(), "ThreadingModel"));
    EXPECT_EQ(Stored(REG_SZ, "Kestrix.1", 10), ReadValue("Kestrix\\CurVer", nullptr));
    EXPECT_EQ(Stored(REG_SZ, kClsid, 39), ReadValue("Kestrix.1\\CLSID", nullptr));
}

TEST_F(RegistrationTest, RegisteringTwiceLeavesTheSameEntries) {
    EXPECT_EQ(S_OK, DllRegisterServer());
    EXPECT_EQ(S_OK, DllRegisterServer());
    EXPECT_EQ(Registered(), Dump());
}

TEST_F(RegistrationTest, UnregisterRemovesWholeTreesAndNothingElse) {
    ASSERT_EQ(S_OK, DllRegisterServer());
    // Keys the server did not write, placed inside its trees, must go with them. The other class
    // id and Kestrix.2 are siblings and must stay, although Kestrix.2 begins with the same name as
    // a key that is removed.
    CreateKey(kClassKey + "\\Added\\Deeper");
    CreateKey(kClassKey + "\\InprocServer32\\Added");
    CreateKey("Kestrix\\Added");
    CreateKey("Kestrix.1\\CLSID\\Added");
    CreateKey("CLSID\\{00000000-0000-0000-0000-000000000001}");
    CreateKey("Kestrix.2");

    EXPECT_EQ(S_OK, DllUnregisterServer());
    EXPECT_EQ((std::vector<std::string>{
                  "CLSID",
                  "CLSID\\{00000000-0000-0000-0000-000000000001}",
                  "CLSID\\{00000000-0000-0000-0000-000000000001}|Foreign|1|x\\0",
                  "Kestrix.2",
                  "Kestrix.2|Foreign|1|x\\0",
              }),
              Dump());
}

TEST_F(RegistrationTest, UnregisteringWhatIsNotThereSucceeds) {
    EXPECT_EQ(S_OK, DllUnregisterServer());
    EXPECT_EQ(std::vector<std::string>{}, Dump());
    CreateKey("CLSID\\Other");  // the class root exists, the class key does not
    EXPECT_EQ(S_OK, DllUnregisterServer());
}

// A refused step is reported; the steps after it still run.
TEST_F(RegistrationTest, AFailedRegistrationStepIsReportedAndLaterStepsRun) {
    // Refusing the class key costs only its default value: the key still appears, because later
    // steps write keys below it. Refusing InprocServer32 or CurVer, which have nothing below them,
    // loses the key as well as its values.
    const std::string c = kClassKey;
    struct Case {
        std::string refused;
        std::vector<std::string> missing;
    } cases[] = {
        {"HKEY_CLASSES_ROOT\\" + c, {c + "||1|Orbix 4Z  \\0"}},
        {"HKEY_CLASSES_ROOT\\" + c + "\\InprocServer32",
         {c + "\\InprocServer32", c + "\\InprocServer32||1|" + ModulePath() + "\\0",
          c + "\\InprocServer32|ThreadingModel|1|Apartment\\0"}},
        {"HKEY_CLASSES_ROOT\\Kestrix\\CurVer",
         {"Kestrix\\CurVer", "Kestrix\\CurVer||1|Kestrix.1\\0"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.refused);
        // Starts each case on an empty registry; entries left by the case before would otherwise
        // stand in for the ones this case expects to be missing.
        Reset();
        refusedKey = test.refused;
        KxSetRegistryWriteHook(&RefuseOneKey);
        EXPECT_EQ(SELFREG_E_CLASS, DllRegisterServer());
        EXPECT_EQ(Without(Registered(), test.missing), Dump());
    }
}

TEST_F(RegistrationTest, AFailedUnregistrationStepIsReportedAndLaterTreesGo) {
    ASSERT_EQ(S_OK, DllRegisterServer());
    // The write hook is asked about deletions too, so the key is refused only after registration
    // has completed without a hook.
    refusedKey = "HKEY_CLASSES_ROOT\\Kestrix\\CLSID";
    KxSetRegistryWriteHook(&RefuseOneKey);
    EXPECT_EQ(SELFREG_E_CLASS, DllUnregisterServer());
    // The first subkey refused its deletion, so the tree stopped there; the class key before
    // it and the Kestrix.1 tree after it are gone.
    EXPECT_EQ((std::vector<std::string>{
                  "CLSID",
                  "Kestrix",
                  "Kestrix|"
                  "|1|Orbix 4Z  \\0",
                  "Kestrix\\CLSID",
                  std::string("Kestrix\\CLSID||1|") + kClsid + "\\0",
                  "Kestrix\\CurVer",
                  "Kestrix\\CurVer||1|Kestrix.1\\0",
              }),
              Dump());
}

// What one process registers in a registry file another sees, and the other way round.
TEST_F(RegistrationTest, TheRegistryFileCarriesARegistrationAcrossProcesses) {
    char pattern[] = "/tmp/kx-selfreg-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string file = std::string(pattern) + "/registry.txt";
    // Runs one step in a forked process and checks that Kestrix\CurVer is then present or absent
    // as expected. The child reports through its exit status, 0 for success, and leaves by _exit
    // so that it does not run the parent's exit handlers or go on with the remaining tests.
    auto inChild = [&](bool registers, bool expectRegistered) {
        pid_t child = fork();
        if (child == 0) {
            KxSetRegistryFile(file.c_str());
            bool ok = !registers || DllRegisterServer() == S_OK;
            ok &=
                (ReadValue("Kestrix\\CurVer", nullptr).error == ERROR_SUCCESS) == expectRegistered;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };

    inChild(true, true);
    // The parent turns to the file only after the first child has exited, so the registration it
    // finds can have come only from the file. The second child then checks the other direction,
    // that the parent's removal reached it.
    ASSERT_TRUE(KxSetRegistryFile(file.c_str()));
    EXPECT_EQ(Registered(), Dump());
    EXPECT_EQ(S_OK, DllUnregisterServer());
    inChild(false, false);

    Reset();
    // rmdir removes only an empty directory, so the registry file and its lock file have to go
    // first.
    unlink(file.c_str());
    unlink((file + ".lock").c_str());
    rmdir(pattern);
}

}  // namespace
