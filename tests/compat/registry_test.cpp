// The Win32 layer's registry: Win32 semantics and error codes, and the shared registry file.
#include <gtest/gtest.h>
#include <kxregistry.h>
#include <windows.h>

#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/registry_fixture.h"

namespace {

// Drives the registry calls through create, open, set, query, enumerate and delete, first with the
// registry held in memory and then with it backed by a text file. The helpers wrap the calls with
// checks on their results, so the tests can state what they expect as plain strings and stored
// bytes. The file tests get a path in a directory of their own, attach it with KxSetRegistryFile,
// and look at the text on disk or at what is read back from it, including changes made by other
// processes.
HKEY Create(HKEY parent, const char* path, DWORD* disposition = nullptr) {
    HKEY key = reinterpret_cast<HKEY>(0xDEADBEEF);
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, disposition));
    return key;
}

// The size passed counts the terminator, so abc is stored as 4 bytes. A failed assertion returns
// from this helper, not from the test that called it.
void SetString(HKEY key, const char* name, const char* text) {
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             DWORD(strlen(text) + 1)));
}

std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // The call overwrites size with the length of the name, so the full capacity must be given
        // again each time.
        DWORD size = sizeof name;
        LONG error = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(ERROR_SUCCESS, error);
        // Another error could come back for each index in turn, and the loop would then never end.
        if (error != ERROR_SUCCESS) break;
        EXPECT_EQ(size, strlen(name));
        names.push_back(name);
    }
    return names;
}

using RegistryTest = RegistryFixture;

TEST_F(RegistryTest, KeysAreCreatedWithTheirParentsAndFoundWithoutRegardToCase) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_CLASSES_ROOT, "Alpha\\Beta\\Gamma", &disposition);
    EXPECT_EQ(DWORD(REG_CREATED_NEW_KEY), disposition);
    RegCloseKey(key);
    key = Create(HKEY_CLASSES_ROOT, "ALPHA\\beta", &disposition);
    EXPECT_EQ(DWORD(REG_OPENED_EXISTING_KEY), disposition);
    EXPECT_EQ(std::vector<std::string>{"Gamma"}, Subkeys(key));  // case as first written
    RegCloseKey(key);

    HKEY opened = reinterpret_cast<HKEY>(0xDEADBEEF);
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CLASSES_ROOT, "alpha\\BETA\\gamma", 0, KEY_READ, &opened));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(opened));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(HKEY_CLASSES_ROOT, "Alpha\\Delta", 0, KEY_READ, &opened));
    // opened still held the closed handle from above; a failed open overwrites it with null.
    EXPECT_EQ(nullptr, opened);
    // The roots are separate trees.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Alpha", 0, KEY_READ, &opened));
}

TEST_F(RegistryTest, OpenKeyWithoutSubkeyGivesTheSameHandle) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "Alpha");
    HKEY same = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyA(key, nullptr, &same));
    EXPECT_EQ(key, same);
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyA(key, "", &same));
    EXPECT_EQ(key, same);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndExactBytes) {
    HKEY key = Create(HKEY_CURRENT_USER, "Values");
    // A zero byte, a byte above ASCII, a quote and a backslash could each be cut or altered if the
    // data were treated as text.
    const BYTE blob[] = {0, 1, 0xff, '"', '\\'};
    const DWORD number = 0x12345678;
    SetString(key, nullptr, "default");
    SetString(key, "Text", "abc");
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, sizeof blob));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Number", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&number), 4));
    // The size given is 2, so no terminator is stored and none is added on reading, even for a
    // string type.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Unterminated", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>("xy"), 2));
    // A null name and an empty one mean the same default value; 8 bytes are the 7 letters and the
    // terminator.
    EXPECT_EQ(Stored(REG_SZ, "default", 8), ReadValue(key, ""));
    EXPECT_EQ(Stored(REG_SZ, "abc", 4), ReadValue(key, "TEXT"));  // names ignore case too
    EXPECT_EQ(Stored(REG_BINARY, blob, sizeof blob), ReadValue(key, "Blob"));
    EXPECT_EQ(Stored(REG_DWORD, &number, 4), ReadValue(key, "Number"));
    EXPECT_EQ(Stored(REG_SZ, "xy", 2), ReadValue(key, "Unterminated"));
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueryReportsSizesAndMissingValues) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "Values");
    SetString(key, "Text", "abcdef");
    DWORD type = 0xDEADBEEF, size = 0;
    // With no data buffer the call succeeds and reports the size needed: 6 letters and a
    // terminator.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size));
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_EQ(7u, size);
    char small[4] = "---";
    // size is the capacity on the way in and the needed length on the way out, so a caller with 4
    // bytes still learns that 7 are required.
    size = sizeof small;
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "Text", nullptr, nullptr,
                                                reinterpret_cast<BYTE*>(small), &size));
    EXPECT_EQ(7u, size);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key, "Other", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr,
                                                     &size));  // no default value yet
    RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationIsInNameOrderAndEndsWithNoMoreItems) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "Parent");
    for (const char* name : {"delta", "Alpha", "charlie", "Bravo"}) RegCloseKey(Create(key, name));
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}), Subkeys(key));

    char name[5];  // "charlie" does not fit
    DWORD size = sizeof name;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumKeyExA(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr));
    size = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumKeyExA(key, 4, name, &size, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
}

// A key with subkeys is left in place, so a tree has to be deleted from its leaves up. The last
// delete shows that nothing remains under the name.
TEST_F(RegistryTest, DeleteRefusesAKeyWithSubkeys) {
    RegCloseKey(Create(HKEY_CLASSES_ROOT, "Tree\\Leaf"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "tree\\leaf"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree"));
}

// Deleting a key does not invalidate a handle open on it: a write through the handle gets an error
// of its own, distinct from that for a bad handle, and closing it still succeeds.
TEST_F(RegistryTest, AHandleToADeletedKeyReadsAsDeleted) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "Gone");
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Gone"));
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegSetValueExA(key, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST_F(RegistryTest, BadHandlesPathsAndAccessAreRefused) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(reinterpret_cast<HKEY>(0x1234)));
    EXPECT_EQ(ERROR_INVALID_HANDLE,
              RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "x", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegCreateKeyExA(HKEY_CLASSES_ROOT, "\\Lead", 0, nullptr, 0,
                                                  KEY_ALL_ACCESS, nullptr, &key, nullptr));
    HKEY created = Create(HKEY_CLASSES_ROOT, "ReadOnly");
    RegCloseKey(created);
    // The key was created with full access, so the refusal below comes from the rights this handle
    // was opened with.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, "ReadOnly", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegSetValueExA(key, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1));
    RegCloseKey(key);
    HKEY closed = Create(HKEY_CLASSES_ROOT, "Closed");
    RegCloseKey(closed);
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(closed));
}

TEST_F(RegistryTest, TheWriteHookRefusesChangesToTheKeysItNames) {
    // The hook gets the full path with the root's name, and FALSE refuses the change. The path may
    // carry the caller's spelling, locked here, so the comparison ignores case.
    KxSetRegistryWriteHook([](const char* path) {
        return strcasecmp(path, "HKEY_CLASSES_ROOT\\Locked") != 0 ? TRUE : FALSE;
    });
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_CLASSES_ROOT, "locked", 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(Create(HKEY_CLASSES_ROOT, "Open"));
    // The refused create left no key behind, and an open for reading gets the plain not-found
    // answer instead of a refusal.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CLASSES_ROOT, "Locked", 0, KEY_READ, &key));
}

// ---- The registry file ---------------------------------------------------------------

class RegistryFileTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        char pattern[] = "/tmp/kx-registry-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory_ = pattern;
        path_ = directory_ + "/registry.txt";
    }
    void TearDown() override {
        RegistryFixture::TearDown();  // back to memory before the files go
        unlink(path_.c_str());
        // The registry's lock file sits beside it; left there, it would make rmdir fail.
        unlink((path_ + ".lock").c_str());
        rmdir(directory_.c_str());
    }

    // Reads the file directly, past the registry calls, so tests see the bytes on disk. A missing
    // file gives an empty string.
    std::string FileText() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string directory_;
    std::string path_;
};

TEST_F(RegistryFileTest, TheFileIsReadableTextOfTheExactBytes) {
    ASSERT_TRUE(KxSetRegistryFile(path_.c_str()));
    // The child is created first, yet its section must follow its parent's in the file.
    HKEY key = Create(HKEY_CLASSES_ROOT, "Alpha\\Empty");
    RegCloseKey(key);
    key = Create(HKEY_CLASSES_ROOT, "Alpha");
    SetString(key, nullptr, "Orbix 4Z  ");
    SetString(key, "Quote\"d", "a\\b");
    const DWORD number = 0x2A;
    RegSetValueExA(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    const BYTE blob[] = {0x01, 0xfe};
    RegSetValueExA(key, "B", 0, REG_BINARY, blob, 2);
    RegCloseKey(key);

    // Values appear in name order with the default one first, although they were set in another
    // order. The string keeps its trailing spaces and shows its terminator as \0, 42 becomes
    // 0x0000002a, and a key without values still gets its heading.
    EXPECT_EQ(
        "# Kestrix registry: see kxregistry.h for the format\n"
        "[HKEY_CLASSES_ROOT\\Alpha]\n"
        "@ = sz \"Orbix 4Z  \\0\"\n"
        "\"B\" = binary hex:01,fe\n"
        "\"N\" = dword 0x0000002a\n"
        "\"Quote\\\"d\" = sz \"a\\\\b\\0\"\n"
        "[HKEY_CLASSES_ROOT\\Alpha\\Empty]\n",
        FileText());

    // Read back from the file alone.
    KxSetRegistryFile(nullptr);
    ASSERT_TRUE(KxSetRegistryFile(path_.c_str()));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, "Alpha", 0, KEY_READ, &key));
    EXPECT_EQ(Stored(REG_SZ, "Orbix 4Z  ", 11), ReadValue(key, ""));
    EXPECT_EQ(Stored(REG_SZ, "a\\b", 4), ReadValue(key, "quote\"d"));
    EXPECT_EQ(Stored(REG_DWORD, &number, 4), ReadValue(key, "N"));
    EXPECT_EQ(Stored(REG_BINARY, blob, 2), ReadValue(key, "B"));
    EXPECT_EQ(std::vector<std::string>{"Empty"}, Subkeys(key));
    RegCloseKey(key);
}

TEST_F(RegistryFileTest, AHandWrittenFileIsRead) {
    {
        std::ofstream out(path_);
        // Input looser than the writer's own: a lower-case root, a line ending in CR LF, leading
        // spaces, and a blank after a comma. %25 stands for a percent sign, so the key is
        // Soft%ware.
        out << "# written by hand\n\n"
               "[hkey_local_machine\\Soft%25ware\\Sub]\r\n"
               "  \"Odd\" = type(11) hex:\n"
               "\"Hex\" = sz hex: 41, 00\n";
    }
    ASSERT_TRUE(KxSetRegistryFile(path_.c_str()));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "soft%ware\\sub", 0, KEY_READ, &key));
    EXPECT_EQ(Stored(11, "", 0), ReadValue(key, "Odd"));
    // Hex bytes work for a string type too: 41 is the letter A and 00 its terminator.
    EXPECT_EQ(Stored(REG_SZ, "A", 2), ReadValue(key, "Hex"));
    RegCloseKey(key);
}

TEST_F(RegistryFileTest, ACorruptFileIsNeitherReadNorOverwritten) {
    {
        std::ofstream out(path_);
        out << "[HKEY_CLASSES_ROOT\\Alpha]\n@ = sz \"unterminated\n";
    }
    // Attaching a damaged file succeeds; the error surfaces on the first call that uses the
    // registry.
    ASSERT_TRUE(KxSetRegistryFile(path_.c_str()));
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_BADDB, RegOpenKeyExA(HKEY_CLASSES_ROOT, "Alpha", 0, KEY_READ, &key));
    // Writing Beta would replace the damaged file with a registry that lacks its contents, so the
    // create is refused too.
    EXPECT_EQ(ERROR_BADDB, RegCreateKeyExA(HKEY_CLASSES_ROOT, "Beta", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
    EXPECT_EQ("[HKEY_CLASSES_ROOT\\Alpha]\n@ = sz \"unterminated\n", FileText());
}

TEST_F(RegistryFileTest, AFileThatCannotBeWrittenFailsTheChange) {
    std::string missing = directory_ + "/no/such/dir/registry.txt";
    ASSERT_TRUE(KxSetRegistryFile(missing.c_str()));
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, RegCreateKeyExA(HKEY_CLASSES_ROOT, "Alpha", 0, nullptr, 0,
                                                    KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(nullptr, key);
    // The failed create is not kept in memory either. A file that does not exist reads as an empty
    // registry, hence not found rather than a database error.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CLASSES_ROOT, "Alpha", 0, KEY_READ, &key));
}

// A writer killed before its rename leaves "<file>.tmp.<pid>"; the next change removes it,
// and only it: a live process's file and other names stay.
TEST_F(RegistryFileTest, TheNextChangeRemovesTemporaryFilesOfDeadWriters) {
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    // Until it is waited for, an exited child still holds its process id and could pass for a live
    // one.
    ASSERT_EQ(dead, waitpid(dead, nullptr, 0));
    const std::string ofDead = path_ + ".tmp." + std::to_string(dead);
    const std::string ofLive = path_ + ".tmp." + std::to_string(getppid());
    // This ending is not a process id, so it cannot be matched to a dead writer.
    const std::string other = path_ + ".tmp.old";
    for (const std::string& file : {ofDead, ofLive, other}) std::ofstream(file) << "[partial";

    ASSERT_TRUE(KxSetRegistryFile(path_.c_str()));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &key));
    EXPECT_EQ(0, access(ofDead.c_str(), F_OK)) << "a read removed it";
    RegCloseKey(key);
    RegCloseKey(Create(HKEY_CLASSES_ROOT, "Alpha"));
    EXPECT_NE(0, access(ofDead.c_str(), F_OK));
    EXPECT_EQ(0, access(ofLive.c_str(), F_OK));
    EXPECT_EQ(0, access(other.c_str(), F_OK));
    // TearDown does not remove these two names, and rmdir would fail with them present.
    unlink(ofLive.c_str());
    unlink(other.c_str());
}

// Each of two processes adds its own keys while the other does: the file's lock makes every
// read-modify-write whole, so no key is lost.
TEST_F(RegistryFileTest, ConcurrentProcessesLoseNoChange) {
    constexpr int kKeysEach = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // Attached after the fork, so each child sets up its own use of the file and the two
            // meet through the disk.
            KxSetRegistryFile(path_.c_str());
            bool ok = true;
            for (int i = 0; i < kKeysEach; ++i) {
                std::string name = "Child" + std::to_string(c) + "\\Key" + std::to_string(i);
                HKEY key;
                ok &= RegCreateKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS;
                ok &= RegCloseKey(key) == ERROR_SUCCESS;
            }
            // _exit skips the exit handlers and buffered output inherited from the parent, and
            // leaves the rest of the test run to the parent.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_TRUE(KxSetRegistryFile(path_.c_str()));
    for (const char* parent : {"Child0", "Child1"}) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, parent, 0, KEY_READ, &key));
        // Each parent must hold 40 keys: a write based on a stale read would drop some that the
        // other process had added.
        EXPECT_EQ(size_t(kKeysEach), Subkeys(key).size()) << parent;
        RegCloseKey(key);
    }
}

}  // namespace
