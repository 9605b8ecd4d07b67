// The top-level exception filter over POSIX signals. Faults arrive as signals on an alternate
// stack, so a stack overflow still reaches the filter; SA_NODEFER lets a fault inside the
// filter reach it again instead of killing the process outright, as a nested exception would
// on Windows.
#include "fault_context.h"

#include <kxthread.h>
#include <windows.h>

#include <new>
#include <pthread.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr size_t kSignalStackBytes = 64 * 1024;

// x86 page-fault error code bits and trap numbers.
constexpr greg_t kPageFaultWrite = 0x2;
constexpr greg_t kPageFaultFetch = 0x10;
constexpr greg_t kTrapGeneralProtection = 13;
constexpr ULONG_PTR kAccessRead = 0, kAccessWrite = 1, kAccessExecute = 8;

LPTOP_LEVEL_EXCEPTION_FILTER topLevelFilter = nullptr;
bool handlersInstalled = false;
struct sigaction originalActions[sizeof kFaultSignals / sizeof kFaultSignals[0]];

// Faults being handled right now, in any thread: a signal stack is never made inside a
// handler, where mapping memory and registering the thread's teardown are not safe.
int faultsInProgress = 0;

// A thread's own signal stack, with a guard page below it so that a handler that overflows it
// faults instead of writing over whatever lies beneath. It is taken down when the thread ends,
// by a pthread key destructor: a thread_local with a destructor would be run under the dynamic
// loader's lock, and a worker ending while dlclose waits for it would then never end.
struct SignalStack {
    void* memory;
    size_t bytes;
};

pthread_key_t signalStackKey;
pthread_once_t signalStackKeyOnce = PTHREAD_ONCE_INIT;

void RemoveSignalStack(void* value) {
    auto* stack = static_cast<SignalStack*>(value);
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(stack->memory, stack->bytes);
    delete stack;
}

void MakeSignalStackKey() {
    pthread_key_create(&signalStackKey, &RemoveSignalStack);
}

bool InstallSignalStack() {
    pthread_once(&signalStackKeyOnce, &MakeSignalStackKey);
    if (pthread_getspecific(signalStackKey)) return true;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, page + kSignalStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kSignalStackBytes;
    auto* owned = new (std::nothrow) SignalStack{memory, page + kSignalStackBytes};
    if (!owned || mprotect(memory, page, PROT_NONE) != 0 || sigaltstack(&stack, nullptr) != 0 ||
        pthread_setspecific(signalStackKey, owned) != 0) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, page + kSignalStackBytes);
        delete owned;
        return false;
    }
    return true;
}

// Whether the calling thread already has a signal stack (its own, a sanitizer's, or the one
// a handler runs on). Only a system call: safe anywhere.
bool HasSignalStack() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

void DescribeAccess(EXCEPTION_RECORD& record, const siginfo_t* info, const mcontext_t& machine) {
    greg_t error = machine.gregs[REG_ERR];
    ULONG_PTR kind = (error & kPageFaultFetch)   ? kAccessExecute
                     : (error & kPageFaultWrite) ? kAccessWrite
                                                 : kAccessRead;
    // A general-protection fault has no faulting address; Windows reports all ones.
    ULONG_PTR address = machine.gregs[REG_TRAPNO] == kTrapGeneralProtection
                            ? ~ULONG_PTR(0)
                            : reinterpret_cast<ULONG_PTR>(info->si_addr);
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = kind;
    record.ExceptionInformation[1] = address;
}

DWORD FpeCode(int code) {
    switch (code) {
        case FPE_INTOVF:
            return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
            return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
            return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
            return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
            return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV:
            return EXCEPTION_FLT_INVALID_OPERATION;
        case FPE_FLTSUB:
            return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default:
            return EXCEPTION_INT_DIVIDE_BY_ZERO;
    }
}

// Windows reports running into the stack's guard as a stack overflow. On POSIX hosts that is a
// SIGSEGV on an address next to the stack pointer: below it for a push or a call, above it
// for a store into a frame just made too large. Elsewhere the stack is mapped.
constexpr ULONG_PTR kStackOverflowReach = 64 * 1024;

bool IsStackOverflow(const siginfo_t* info, const mcontext_t& machine) {
    const ULONG_PTR address = reinterpret_cast<ULONG_PTR>(info->si_addr);
    const ULONG_PTR stackPointer = static_cast<ULONG_PTR>(machine.gregs[REG_ESP]);
    const ULONG_PTR distance =
        address > stackPointer ? address - stackPointer : stackPointer - address;
    return info->si_code > 0 && machine.gregs[REG_TRAPNO] != kTrapGeneralProtection &&
           distance <= kStackOverflowReach;
}

void FillRecord(EXCEPTION_RECORD& record, int signal, const siginfo_t* info,
                const mcontext_t& machine) {
    record.ExceptionAddress = reinterpret_cast<PVOID>(machine.gregs[REG_EIP]);
    switch (signal) {
        case SIGSEGV:
            record.ExceptionCode = IsStackOverflow(info, machine) ? EXCEPTION_STACK_OVERFLOW
                                                                  : EXCEPTION_ACCESS_VIOLATION;
            DescribeAccess(record, info, machine);
            break;
        case SIGBUS:
            if (info->si_code == BUS_ADRALN) {
                record.ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
            } else {
                record.ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
                DescribeAccess(record, info, machine);
            }
            break;
        case SIGFPE:
            record.ExceptionCode = FpeCode(info->si_code);
            break;
        case SIGILL:
            record.ExceptionCode = info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                                       ? EXCEPTION_PRIV_INSTRUCTION
                                       : EXCEPTION_ILLEGAL_INSTRUCTION;
            break;
        default:
            if (info->si_code == TRAP_TRACE) {
                record.ExceptionCode = EXCEPTION_SINGLE_STEP;
            } else {
                // An int3 leaves Eip past itself; Windows reports the instruction's address.
                record.ExceptionCode = EXCEPTION_BREAKPOINT;
                if (info->si_code == SI_KERNEL)
                    record.ExceptionAddress = static_cast<char*>(record.ExceptionAddress) - 1;
            }
            break;
    }
}

DWORD Selector(greg_t value) {
    return static_cast<DWORD>(value) & 0xFFFF;
}

void FillContext(CONTEXT& context, const mcontext_t& machine, PVOID address) {
    context.ContextFlags = CONTEXT_FULL;
    context.SegGs = Selector(machine.gregs[REG_GS]);
    context.SegFs = Selector(machine.gregs[REG_FS]);
    context.SegEs = Selector(machine.gregs[REG_ES]);
    context.SegDs = Selector(machine.gregs[REG_DS]);
    context.Edi = machine.gregs[REG_EDI];
    context.Esi = machine.gregs[REG_ESI];
    context.Ebx = machine.gregs[REG_EBX];
    context.Edx = machine.gregs[REG_EDX];
    context.Ecx = machine.gregs[REG_ECX];
    context.Eax = machine.gregs[REG_EAX];
    context.Ebp = machine.gregs[REG_EBP];
    context.Eip = reinterpret_cast<DWORD>(address);
    context.SegCs = Selector(machine.gregs[REG_CS]);
    context.EFlags = machine.gregs[REG_EFL];
    context.Esp = machine.gregs[REG_ESP];
    context.SegSs = Selector(machine.gregs[REG_SS]);
}

void ResumeWith(const CONTEXT& context, mcontext_t& machine) {
    machine.gregs[REG_EDI] = context.Edi;
    machine.gregs[REG_ESI] = context.Esi;
    machine.gregs[REG_EBX] = context.Ebx;
    machine.gregs[REG_EDX] = context.Edx;
    machine.gregs[REG_ECX] = context.Ecx;
    machine.gregs[REG_EAX] = context.Eax;
    machine.gregs[REG_EBP] = context.Ebp;
    machine.gregs[REG_EIP] = context.Eip;
    machine.gregs[REG_EFL] = context.EFlags;
    machine.gregs[REG_ESP] = context.Esp;
}

int SignalIndex(int signal) {
    for (size_t i = 0; i < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++i)
        if (kFaultSignals[i] == signal) return static_cast<int>(i);
    return -1;
}

// The signal gets the action it had before any filter was set. A fault that the kernel raised
// recurs when the instruction runs again, and then meets that action with its own siginfo; a
// breakpoint or a sent signal does not recur, so it is sent again.
void PassOn(int signal, const siginfo_t* info) {
    struct sigaction original = originalActions[SignalIndex(signal)];
    if (!(original.sa_flags & SA_SIGINFO) && original.sa_handler == SIG_IGN)
        original.sa_handler = SIG_DFL;
    sigaction(signal, &original, nullptr);
    if (signal == SIGTRAP || info->si_code <= 0) raise(signal);
}

LONG RunFilter(EXCEPTION_POINTERS* pointers) {
    LPTOP_LEVEL_EXCEPTION_FILTER filter = __atomic_load_n(&topLevelFilter, __ATOMIC_SEQ_CST);
    if (!filter) return EXCEPTION_CONTINUE_SEARCH;
    __atomic_add_fetch(&faultsInProgress, 1, __ATOMIC_SEQ_CST);
    ++kxcompat::filterDepth;
    LONG result = filter(pointers);
    --kxcompat::filterDepth;
    __atomic_sub_fetch(&faultsInProgress, 1, __ATOMIC_SEQ_CST);
    return result;
}

void OnFault(int signal, siginfo_t* info, void* machineContext) {
    auto* user = static_cast<ucontext_t*>(machineContext);
    EXCEPTION_RECORD record{};
    FillRecord(record, signal, info, user->uc_mcontext);
    CONTEXT context{};
    FillContext(context, user->uc_mcontext, record.ExceptionAddress);
    EXCEPTION_POINTERS pointers{&record, &context};

    // The filter's system calls must not change the errno of the code it resumes.
    const int interruptedErrno = errno;
    LONG result = RunFilter(&pointers);
    if (result == EXCEPTION_CONTINUE_EXECUTION) {
        ResumeWith(context, user->uc_mcontext);
        errno = interruptedErrno;
        return;
    }
    if (result == EXCEPTION_EXECUTE_HANDLER) _exit(static_cast<int>(record.ExceptionCode));
    PassOn(signal, info);
}

void InstallHandlers() {
    if (__atomic_exchange_n(&handlersInstalled, true, __ATOMIC_SEQ_CST)) return;
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++i)
        sigaction(kFaultSignals[i], &action, &originalActions[i]);
}

}  // namespace

namespace kxcompat {
__thread int filterDepth __attribute__((tls_model("initial-exec"))) = 0;
}

extern "C" {

BOOL KxInstallSignalStack(void) {
    if (HasSignalStack()) return TRUE;
    if (__atomic_load_n(&faultsInProgress, __ATOMIC_SEQ_CST) != 0) return FALSE;
    return InstallSignalStack();
}

// The thread that sets a filter gets a signal stack too, which covers the thread that loads
// the module.
LPTOP_LEVEL_EXCEPTION_FILTER WINAPI
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    KxInstallSignalStack();
    InstallHandlers();
    if (!kxcompat::HandlingFault()) kxcompat::PrepareLocalTimeForFaults();
    return __atomic_exchange_n(&topLevelFilter, filter, __ATOMIC_SEQ_CST);
}

}  // extern "C"
