// Faults reach the top-level filter as Win32 exceptions, and EXCEPTION_CONTINUE_EXECUTION
// resumes with the context the filter left. Each case faults on purpose, in inline assembly
// whose instruction lengths the filter skips.
#include <windows.h>

#include <gtest/gtest.h>
#include <kxthread.h>
#include <signal.h>

#include <thread>

namespace {

struct Seen {
    DWORD code = 0;
    DWORD parameters = 0;
    ULONG_PTR information[2] = {};
    DWORD address = 0;
    DWORD eip = 0;
    DWORD esi = 0;
    int calls = 0;
};

Seen seen;
DWORD skipBytes = 0;
constexpr DWORD kResumedEax = 0xFEEDFACE;
constexpr DWORD kMarker = 0x5EED5EED;

LONG WINAPI SkipTheFault(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    CONTEXT* context = pointers->ContextRecord;
    ++seen.calls;
    seen.code = record->ExceptionCode;
    seen.parameters = record->NumberParameters;
    seen.information[0] = record->ExceptionInformation[0];
    seen.information[1] = record->ExceptionInformation[1];
    seen.address = DWORD(UINT_PTR(record->ExceptionAddress));
    seen.eip = context->Eip;
    seen.esi = context->Esi;
    context->Eip = seen.address + skipBytes;
    context->Eax = kResumedEax;
    return EXCEPTION_CONTINUE_EXECUTION;
}

class CrashCompatExceptions : public ::testing::Test {
  protected:
    void SetUp() override {
        seen = Seen{};
        replaced = SetUnhandledExceptionFilter(SkipTheFault);
    }
    void TearDown() override { SetUnhandledExceptionFilter(replaced); }
    LPTOP_LEVEL_EXCEPTION_FILTER replaced = nullptr;
};

TEST_F(CrashCompatExceptions, AReadThroughABadPointerIsAnAccessViolation) {
    skipBytes = 2;  // mov (%eax), %eax
    DWORD value = 0x10;
    asm volatile("mov %1, %%esi\n\tmov (%%eax), %%eax"
                 : "+a"(value)
                 : "i"(kMarker)
                 : "esi", "memory");
    EXPECT_EQ(1, seen.calls);
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, seen.code);
    EXPECT_EQ(2u, seen.parameters);
    EXPECT_EQ(0u, seen.information[0]);  // read
    EXPECT_EQ(0x10u, seen.information[1]);
    EXPECT_EQ(seen.eip, seen.address);
    EXPECT_EQ(kMarker, seen.esi);
    EXPECT_EQ(kResumedEax, value);  // the filter's context is what the code resumes with
}

TEST_F(CrashCompatExceptions, AWriteThroughABadPointerSaysSo) {
    skipBytes = 6;  // movl $imm32, (%eax)
    DWORD target = 0x24;
    asm volatile("movl $0x5A, (%%eax)" : "+a"(target) : : "memory");
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, seen.code);
    EXPECT_EQ(1u, seen.information[0]);  // write
    EXPECT_EQ(0x24u, seen.information[1]);
}

TEST_F(CrashCompatExceptions, IntegerDivisionByZero) {
    skipBytes = 2;  // idiv %ecx
    DWORD dividend = 7, high = 0;
    asm volatile("xor %%ecx, %%ecx\n\tidiv %%ecx" : "+a"(dividend), "+d"(high) : : "ecx");
    EXPECT_EQ(EXCEPTION_INT_DIVIDE_BY_ZERO, seen.code);
}

TEST_F(CrashCompatExceptions, ABreakpointIsReportedAtItsOwnAddress) {
    skipBytes = 1;  // int3
    DWORD popAddress = 0, value = 0;
    asm volatile("call 0f\n0:\tpop %%ecx\n\tint3" : "=c"(popAddress), "+a"(value) : : "memory");
    EXPECT_EQ(EXCEPTION_BREAKPOINT, seen.code);
    EXPECT_EQ(seen.address, popAddress + 1);  // pop %ecx is one byte
}

TEST_F(CrashCompatExceptions, AnUndefinedInstructionIsIllegal) {
    skipBytes = 2;  // ud2
    DWORD value = 0;
    asm volatile("ud2" : "+a"(value) : : "memory");
    EXPECT_EQ(EXCEPTION_ILLEGAL_INSTRUCTION, seen.code);
}

TEST_F(CrashCompatExceptions, SettingAFilterAnswersTheOneItReplaces) {
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &SkipTheFault);
    EXPECT_EQ(nullptr, SetUnhandledExceptionFilter(SkipTheFault));
}

// The calling thread's signal stack: its base, null when it has none.
void* SignalStackBase() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE)) return nullptr;
    return current.ss_sp;
}

DWORD WINAPI RecordSignalStack(LPVOID base) {
    *static_cast<void**>(base) = SignalStackBase();
    return 0;
}

TEST(CrashCompatSignalStack, CreateThreadThreadsHaveOne) {
    void* base = nullptr;
    HANDLE thread = CreateThread(nullptr, 4096, RecordSignalStack, &base, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    CloseHandle(thread);
    EXPECT_NE(nullptr, base);
}

// A thread of the host's own asks for one; asking again keeps it; it goes with the thread.
TEST(CrashCompatSignalStack, AnyThreadCanAskForOneThatLastsAsLongAsItDoes) {
    void* first = nullptr;
    void* second = nullptr;
    BOOL installed = FALSE;
    std::thread([&] {
        installed = KxInstallSignalStack();
        first = SignalStackBase();
        KxInstallSignalStack();
        second = SignalStackBase();
    }).join();
    EXPECT_TRUE(installed);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(IsBadWritePtr(first, 1)) << "the ended thread's signal stack is still mapped";
}

}  // namespace
