/*
 * Formats the first section of a crash report: the exception code with its name, the fault address
 * as module, section and offset, and the 32-bit x86 registers. Every line goes through
 * ReportPrintf into the shared report text, so the caller clears that text beforehand and writes
 * it out afterwards. Names come from a fixed table first, and from the system's messages only for
 * codes the table lacks.
 */
#include "crash/logical_address.h"
#include "crash/report_sections.h"
#include "crash/report_text.h"

namespace kx {
namespace {

struct CodeName {
    DWORD code;
    const char* name;
};

constexpr CodeName kCodeNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

constexpr DWORD kExceptionNameBytes = 512;
// Static, so the pointer handed out outlives the call; a later lookup of another code outside the
// table may overwrite the text.
char exceptionName[kExceptionNameBytes];

}  // namespace

// A code in the table returns a literal with no system call: 0xC0000094 gives INT_DIVIDE_BY_ZERO.
// For the rest, inserts stay unexpanded because no arguments are passed for them.
const char* ExceptionCodeName(DWORD code) {
    for (const CodeName& entry : kCodeNames)
        if (entry.code == code) return entry.name;
    // Without text for the code the buffer keeps what it held.
    FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                   GetModuleHandleA("NTDLL.DLL"), code, 0, exceptionName, kExceptionNameBytes,
                   nullptr);
    return exceptionName;
}

void WriteExceptionSection(const EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const CONTEXT* context = pointers->ContextRecord;

    ReportPrintf("********************************\n\n");
    ReportPrintf("Exception code: %08X %s\n", record->ExceptionCode,
                 ExceptionCodeName(record->ExceptionCode));

    // Preset because the lookup's result is ignored: for an address in no allocated region nothing
    // is filled in, and the line still prints, with 00:00000000 and no path.
    char modulePath[MAX_PATH] = "";
    DWORD section = 0, offset = 0;
    GetLogicalAddress(record->ExceptionAddress, modulePath, &section, &offset);
    ReportPrintf("Fault address:  %08X %02X:%08X %s\n", record->ExceptionAddress, section, offset,
                 modulePath);

    ReportPrintf("\nRegisters:\n");
    ReportPrintf("EAX:%08X\nEBX:%08X\nECX:%08X\nEDX:%08X\nESI:%08X\nEDI:%08X\n", context->Eax,
                 context->Ebx, context->Ecx, context->Edx, context->Esi, context->Edi);
    ReportPrintf("CS:EIP:%04X:%08X\n", context->SegCs, context->Eip);
    ReportPrintf("SS:ESP:%04X:%08X  EBP:%08X\n", context->SegSs, context->Esp, context->Ebp);
    ReportPrintf("DS:%04X  ES:%04X  FS:%04X  GS:%04X\n", context->SegDs, context->SegEs,
                 context->SegFs, context->SegGs);
    ReportPrintf("Flags:%08X\n", context->EFlags);
}

}  // namespace kx
