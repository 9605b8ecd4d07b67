// The call-stack section over frame chains laid out in a test buffer.
#include "crash/report_sections.h"
#include "crash/report_text.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

const char kHeader[] = "\nCall stack:\nAddress   Frame     Logical addr  Module\n";
constexpr DWORD kFaultEip = 0x00000040;  // in no module

DWORD AddressOf(const void* pointer) {
    return DWORD(UINT_PTR(pointer));
}

std::string Line(DWORD code, DWORD frame, const char* logicalAndModule = "0000:00000000 ") {
    char buffer[400];
    snprintf(buffer, sizeof buffer, "%08X  %08X  %s\n", unsigned(code), unsigned(frame),
             logicalAndModule);
    return buffer;
}

std::string CallStackFor(DWORD ebp) {
    CONTEXT context{};
    context.Eip = kFaultEip;
    context.Ebp = ebp;
    kx::ClearReportText();
    kx::WriteCallStack(&context);
    return std::string(kx::ReportText(), kx::ReportTextLength());
}

// frames[0..1], [4..5], [8..9] are three linked frames; the last frame's link is what a case
// sets, to end the chain in one of the ways a chain can break. They lie in a writable page
// with a read-only page above it.
class CrashCallStack : public ::testing::Test {
  protected:
    static constexpr size_t kPage = 4096;
    void SetUp() override {
        pages =
            mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(MAP_FAILED, pages);
        readOnlyPage = static_cast<char*>(pages) + kPage;
        ASSERT_EQ(0, mprotect(readOnlyPage, kPage, PROT_READ));
        frames = static_cast<DWORD*>(pages);
        frames[0] = AddressOf(&frames[4]);
        frames[1] = 0x50;
        frames[4] = AddressOf(&frames[8]);
        frames[5] = 0x60;
        frames[9] = 0x70;
    }
    void TearDown() override { munmap(pages, 2 * kPage); }
    std::string ThreeFrames() const {
        return kHeader + Line(kFaultEip, AddressOf(&frames[0])) +
               Line(0x50, AddressOf(&frames[4])) + Line(0x60, AddressOf(&frames[8]));
    }
    void* pages = nullptr;
    void* readOnlyPage = nullptr;
    DWORD* frames = nullptr;
};

TEST_F(CrashCallStack, EbpZeroGivesExactlyOneLine) {
    EXPECT_EQ(CallStackFor(0), kHeader + Line(kFaultEip, 0));
}

TEST_F(CrashCallStack, TheChainEndsAtTheLastGoodFrame) {
    const struct {
        const char* why;
        DWORD lastLink;
    } kBreaks[] = {
        {"null link", 0},
        {"link below the frame", AddressOf(&frames[2])},
        {"link to the frame itself", AddressOf(&frames[8])},
        {"misaligned link", AddressOf(&frames[12]) + 2},
    };
    for (const auto& c : kBreaks) {
        frames[8] = c.lastLink;
        EXPECT_EQ(CallStackFor(AddressOf(&frames[0])), ThreeFrames()) << c.why;
    }
}

TEST_F(CrashCallStack, ALinkIntoUnwritableMemoryEndsTheChain) {
    frames[8] = AddressOf(readOnlyPage);
    EXPECT_EQ(CallStackFor(AddressOf(&frames[0])), ThreeFrames());
}

TEST_F(CrashCallStack, AnEbpThatIsNoFrameIsNeverRead) {
    // Reading this page would fault: the walk must stop at the writability test.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, page);
    EXPECT_EQ(CallStackFor(AddressOf(page)), kHeader + Line(kFaultEip, AddressOf(page)));
    munmap(page, 4096);
}

TEST_F(CrashCallStack, ReturnAddressesInAModuleNameItAndTheirSection) {
    const BYTE* inHeader = reinterpret_cast<const BYTE*>(GetModuleHandleA(nullptr)) + 0x20;
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
    frames[5] = AddressOf(inHeader);
    std::string logical = std::string("0001:00000020 ") + path;
    EXPECT_EQ(CallStackFor(AddressOf(&frames[0])),
              kHeader + Line(kFaultEip, AddressOf(&frames[0])) + Line(0x50, AddressOf(&frames[4])) +
                  Line(AddressOf(inHeader), AddressOf(&frames[8]), logical.c_str()));
}

}  // namespace

// A long chain whose link at frame `trap` leads into memory that the maps call writable but
// that faults when read (a shared mapping past the end of its file): a walk that went on that
// far would die, not just print more.
class CrashLongCallStack : public ::testing::Test {
  protected:
    static constexpr size_t kPage = 4096;
    static constexpr size_t kFrames = kPage / 8;
    void SetUp() override {
        FILE* file = tmpfile();
        ASSERT_NE(nullptr, file);
        ASSERT_EQ(0, ftruncate(fileno(file), kPage));
        pages = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(file), 0);
        fclose(file);
        ASSERT_NE(MAP_FAILED, pages);
        frames = static_cast<DWORD*>(pages);
        beyondTheFile = static_cast<char*>(pages) + kPage;
    }
    void TearDown() override { munmap(pages, 2 * kPage); }

    // Frames 0 .. kFrames - 1, each returning to returnAddress; frame `trap` links to the trap.
    void Link(DWORD returnAddress, size_t trap) {
        for (size_t i = 0; i + 1 < kFrames; ++i) {
            frames[2 * i] = AddressOf(i == trap ? beyondTheFile : &frames[2 * i + 2]);
            frames[2 * i + 1] = returnAddress;
        }
    }
    static size_t FrameLines(const std::string& text) {
        size_t lines = 0;
        for (char c : text) lines += c == '\n';
        return lines - 3;  // the empty line, the title and the column heads
    }

    void* pages = nullptr;
    DWORD* frames = nullptr;
    void* beyondTheFile = nullptr;
};

TEST_F(CrashLongCallStack, EndsAfterAFixedNumberOfFrames) {
    Link(0x50, 300);
    const std::string text = CallStackFor(AddressOf(frames));
    EXPECT_EQ(128u, FrameLines(text));
    EXPECT_EQ(text.substr(text.size() - Line(0x50, 0).size()),
              Line(0x50, AddressOf(&frames[2 * 127])));
}

TEST_F(CrashLongCallStack, EndsWhenTheReportTextIsFull) {
    // Lines that name this binary are long enough to fill the text before the frame bound.
    const DWORD inModule =
        AddressOf(reinterpret_cast<const BYTE*>(GetModuleHandleA(nullptr)) + 0x20);
    Link(inModule, 127);
    const std::string text = CallStackFor(AddressOf(frames));
    EXPECT_LT(FrameLines(text), 127u);
    EXPECT_GT(text.size() + 200, size_t(kx::kReportTextBytes));
    EXPECT_EQ('\n', text.back());
}
