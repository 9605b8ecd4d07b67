// Lines 1 to 9 of a report from a given exception record and context.
#include "crash/report_sections.h"
#include "crash/report_text.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

namespace {

// The attribute lets the compiler check the arguments against the format; GCC rejects it on a
// function definition, hence the separate declaration.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    // vsnprintf cuts longer text to 511 characters, so an expected line with its path has to fit
    // in that.
    char buffer[512];
    va_list values;
    va_start(values, format);
    vsnprintf(buffer, sizeof buffer, format, values);
    va_end(values);
    return buffer;
}

std::string ExecutablePath() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

// The values differ from one another, so a register printed under another's label fails the
// comparison. Short selectors also show the padding: 0x1B must appear as 001B.
CONTEXT DistinctRegisters() {
    CONTEXT context{};
    context.Eax = 0x0A0A0A0A;
    context.Ebx = 0x0B0B0B0B;
    context.Ecx = 0x0C0C0C0C;
    context.Edx = 0x0D0D0D0D;
    context.Esi = 0x51515151;
    context.Edi = 0xD1D1D1D1;
    context.Eip = 0x00401234;
    context.SegCs = 0x1B;
    context.Esp = 0x0012FF70;
    context.SegSs = 0x23;
    context.Ebp = 0x0012FF80;
    context.SegDs = 0x2B;
    context.SegEs = 0x2C;
    context.SegFs = 0x3B;
    context.SegGs = 0x0;
    context.EFlags = 0x00010246;
    return context;
}

// Has to change together with DistinctRegisters. The leading newline forms the blank line after
// the fault address line.
const char kRegisterLines[] =
    "\nRegisters:\n"
    "EAX:0A0A0A0A\nEBX:0B0B0B0B\nECX:0C0C0C0C\nEDX:0D0D0D0D\nESI:51515151\nEDI:D1D1D1D1\n"
    "CS:EIP:001B:00401234\n"
    "SS:ESP:0023:0012FF70  EBP:0012FF80\n"
    "DS:002B  ES:002C  FS:003B  GS:0000\n"
    "Flags:00010246\n";

std::string SectionFor(DWORD code, const void* address) {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = code;
    record.ExceptionAddress = const_cast<void*>(address);
    CONTEXT context = DistinctRegisters();
    EXCEPTION_POINTERS pointers{&record, &context};
    // The report text is shared between calls: without clearing it first, an earlier section could
    // remain in the result. The returned string is a copy, so a later call does not alter it.
    kx::ClearReportText();
    kx::WriteExceptionSection(&pointers);
    return std::string(kx::ReportText(), kx::ReportTextLength());
}

TEST(CrashExceptionSection, AccessViolationInTheFirstSectionOfAModule) {
    // A module handle is the module's load address, so base + 0x10 is expected as section 01,
    // offset 00000010, wherever the module is loaded.
    const BYTE* address = reinterpret_cast<const BYTE*>(GetModuleHandleA(nullptr)) + 0x10;
    std::string expected =
        "********************************\n\n"
        "Exception code: C0000005 ACCESS_VIOLATION\n" +
        Printf("Fault address:  %08X 01:00000010 %s\n", unsigned(UINT_PTR(address)),
               ExecutablePath().c_str()) +
        kRegisterLines;
    EXPECT_EQ(SectionFor(EXCEPTION_ACCESS_VIOLATION, address), expected);
}

TEST(CrashExceptionSection, AnAddressOutsideEveryModuleShowsZerosAndNoPath) {
    // With no module the path is empty, but the space before it stays, so the expected line ends
    // in a space.
    std::string text = SectionFor(EXCEPTION_INT_DIVIDE_BY_ZERO, reinterpret_cast<void*>(0x10));
    EXPECT_NE(text.find("Exception code: C0000094 INT_DIVIDE_BY_ZERO\n"
                        "Fault address:  00000010 00:00000000 \n"),
              std::string::npos)
        << text;
}

TEST(CrashExceptionSection, ACodeWithoutANameGetsAnEmptyName) {
    // The leading newline in the search text ties the match to a line start, and the space before
    // the last one shows that nothing follows the code.
    std::string text = SectionFor(0xE06D7363, reinterpret_cast<void*>(0x10));
    EXPECT_NE(text.find("\nException code: E06D7363 \n"), std::string::npos) << text;
}

TEST(CrashExceptionSection, NamesTheCodesOfTheTable) {
    const struct {
        DWORD code;
        const char* name;
    } kNames[] = {
        {0x80000001, "GUARD_PAGE"},          {0x80000003, "BREAKPOINT"},
        {0xC000001D, "ILLEGAL_INSTRUCTION"}, {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
        {0xC0000096, "PRIV_INSTRUCTION"},    {0xC00000FD, "STACK_OVERFLOW"},
    };
    // EXPECT_STREQ compares characters rather than pointers, and a null name fails the check.
    for (const auto& entry : kNames) EXPECT_STREQ(kx::ExceptionCodeName(entry.code), entry.name);
}

}  // namespace
