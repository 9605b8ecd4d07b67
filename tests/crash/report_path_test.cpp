/*
 * Runs kx::MakeReportPath over a table of executable paths, then at the limit of its MAX_PATH
 * buffer, to pin how the .RPT name is formed and when a path is refused.
 */
#include "crash/report_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase {
    const char* executable;
    const char* report;
};

// Both kinds of slash end a directory name, and a leading dot starts no extension.
const PathCase kPathCases[] = {
    {"D:\\Tools\\host.exe", "D:\\Tools\\host.RPT"},
    {"C:\\App\\host.exe", "C:\\App\\host.RPT"},
    {"C:\\App\\host.html", "C:\\App\\host.RPT"},
    {"host.html", "host.RPT"},
    {"C:\\App\\host.ex", "C:\\App\\host.RPT"},
    {"C:\\App\\host.", "C:\\App\\host.RPT"},
    // A dot in a directory name starts no extension.
    {"C:\\my.dir\\tool", "C:\\my.dir\\tool.RPT"},
    {"/opt/tools/host", "/opt/tools/host.RPT"},
    {"/srv/a.b/c.d/run.x", "/srv/a.b/c.d/run.RPT"},
    {"/srv/dir.v2\\tool", "/srv/dir.v2\\tool.RPT"},
    {"/opt/.hidden", "/opt/.hidden.RPT"},
    // Never the executable itself.
    {"C:\\x\\HOST.RPT", "C:\\x\\HOST.RPT.RPT"},
    {"/opt/tool.rpt", "/opt/tool.rpt.RPT"},
};

TEST(CrashReportPath, ReplacesOrAddsTheExtensionOfTheFileName) {
    for (const PathCase& c : kPathCases) {
        char path[MAX_PATH];
        ASSERT_TRUE(kx::MakeReportPath(c.executable, path)) << c.executable;
        EXPECT_STREQ(path, c.report) << c.executable;
    }
}

TEST(CrashReportPath, RefusesAPathThatWouldNotFit) {
    char path[MAX_PATH];
    // These 255 characters, the 4 of .RPT and the terminating zero fill the 260 bytes of MAX_PATH
    // exactly; one more character needs 261 and is refused.
    std::string longest = "/" + std::string(MAX_PATH - 6, 'n');  // 255 characters
    ASSERT_TRUE(kx::MakeReportPath(longest.c_str(), path));
    EXPECT_EQ(std::string(path), longest + ".RPT");

    std::string tooLong = longest + "n";
    EXPECT_FALSE(kx::MakeReportPath(tooLong.c_str(), path));
}

}  // namespace
