/*
 * Finds an IID's row by scanning the table in order; the first match wins, and the type code
 * lookup reuses that scan.
 */
#include "proxy/interface_table.h"

namespace kx {

const InterfaceRow* FindInterface(REFIID iid) {
    for (DWORD i = 0; i < kInterfaceCount; ++i) {
        if (IsEqualGUID(iid, *kInterfaces[i].iid)) return &kInterfaces[i];
    }
    return nullptr;
}

DWORD TypeCodeFromIid(REFIID iid) {
    const InterfaceRow* row = FindInterface(iid);
    return row ? row->type : KxTypeNone;
}

}  // namespace kx
