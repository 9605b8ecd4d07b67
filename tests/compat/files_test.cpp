// CreateFileA on paths answers the Win32 error of each way an open can fail.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

// Gives each test a fresh directory, makes opens fail in it on purpose, and compares the last
// error with the one that failure should leave. The one file made there serves both as a name
// already taken and as a non-directory in the middle of a path.
class FileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kx-files-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
    }
    void TearDown() override {
        // rmdir takes an empty directory, so the file goes first.
        unlink((directory + "/present").c_str());
        rmdir(directory.c_str());
    }
    std::string directory;
};

TEST_F(FileTest, EachFailedOpenGivesItsWin32Error) {
    const std::string present = directory + "/present";
    HANDLE made = CreateFileA(present.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, made);
    CloseHandle(made);
    struct Case {
        const char* what;
        std::string path;
        DWORD disposition;
        DWORD error;
    };
    // CREATE_ALWAYS and OPEN_ALWAYS would make an absent file, so those two cases fail on the
    // directory part of the path.
    const Case cases[] = {
        {"a missing file", directory + "/absent", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"a file in a missing directory", directory + "/none/file", CREATE_ALWAYS,
         ERROR_PATH_NOT_FOUND},
        {"a new file that exists", present, CREATE_NEW, ERROR_FILE_EXISTS},
        {"a directory on the way that is a file", present + "/file", OPEN_ALWAYS,
         ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing it keeps a code left by the previous case from passing for this one's.
        SetLastError(0);
        EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(c.path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                    c.disposition, 0, nullptr));
        EXPECT_EQ(c.error, GetLastError());
    }
}

}  // namespace
