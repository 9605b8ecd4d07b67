#include "crash/report_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text() {
    return std::string(kx::ReportText(), kx::ReportTextLength());
}

TEST(CrashReportText, AppendsFormattedTextAndClears) {
    kx::ClearReportText();
    kx::ReportPrintf("Flags:%08X\n", 0x246);
    kx::ReportPrintf("%s:%u\n", "n", 7);
    EXPECT_EQ("Flags:00000246\nn:7\n", Text());
    kx::ClearReportText();
    EXPECT_EQ(0u, kx::ReportTextLength());
    EXPECT_EQ('\0', kx::ReportText()[0]);
}

TEST(CrashReportText, TextThatDoesNotFitIsCutAtALineEnd) {
    kx::ClearReportText();
    const std::string line(98, 'x');  // 99 bytes with its line end
    for (int i = 0; i < 60; ++i) kx::ReportPrintf("%s\n", line.c_str());
    EXPECT_EQ(kx::ReportTextLength(), 50u * 99u);
    // Once a line was dropped, shorter ones after it are too: no line goes missing between.
    kx::ReportPrintf("short\n");
    EXPECT_EQ(kx::ReportTextLength(), 50u * 99u);
    EXPECT_EQ('\n', Text().back());
}

TEST(CrashReportText, OneCallsLinesAreKeptWhileTheyFit) {
    kx::ClearReportText();
    const std::string line(498, 'f');  // 499 bytes with its line end
    std::string filler;
    for (int i = 0; i < 10; ++i) {
        kx::ReportPrintf("%s\n", line.c_str());
        filler += line + "\n";
    }
    kx::ReportPrintf("EAX:1\nEBX:%s\n", "0123456789ABCDEF");  // 6 bytes fit, 21 do not
    EXPECT_EQ(Text(), filler + "EAX:1\n");
}

}  // namespace
