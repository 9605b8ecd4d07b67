#include "crash/logical_address.h"
#include "crash/report_sections.h"
#include "crash/report_text.h"

namespace kx {
namespace {

constexpr UINT_PTR kFrameBytes = 8;  // saved frame pointer, return address

// Lines of the call stack at most, the faulting frame's included. Lines that name a module
// fill the report text sooner; the shortest (36 bytes, in no module) would not.
constexpr DWORD kMaxFrames = 128;

void WriteFrameLine(DWORD codeAddress, DWORD frame) {
    char modulePath[MAX_PATH] = "";
    DWORD section = 0, offset = 0;
    GetLogicalAddress(reinterpret_cast<const void*>(UINT_PTR(codeAddress)), modulePath, &section,
                      &offset);
    ReportPrintf("%08X  %08X  %04X:%08X %s\n", codeAddress, frame, section, offset, modulePath);
}

bool IsFrame(DWORD frame) {
    return !IsBadWritePtr(reinterpret_cast<void*>(UINT_PTR(frame)), kFrameBytes);
}

}  // namespace

void WriteCallStack(const CONTEXT* context) {
    ReportPrintf("\nCall stack:\n");
    ReportPrintf("Address   Frame     Logical addr  Module\n");
    WriteFrameLine(context->Eip, context->Ebp);

    DWORD frame = context->Ebp;
    if (!IsFrame(frame)) return;
    // Each frame costs a module lookup; one that no longer fits must not cost anything.
    for (DWORD lines = 1; lines < kMaxFrames && !ReportTextFull(); ++lines) {
        const DWORD* words = reinterpret_cast<const DWORD*>(UINT_PTR(frame));
        const DWORD next = words[0];
        const DWORD returnAddress = words[1];
        // Strictly ascending, so the walk ends.
        if (next % 4 != 0 || next <= frame || !IsFrame(next)) return;
        WriteFrameLine(returnAddress, next);
        frame = next;
    }
}

}  // namespace kx
