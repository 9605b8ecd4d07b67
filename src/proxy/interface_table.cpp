#include "proxy/interface_table.h"

namespace kx {

const InterfaceRow* FindInterface(REFIID iid) {
    for (const InterfaceRow& row : kInterfaces) {
        if (IsEqualGUID(iid, *row.iid)) return &row;
    }
    return nullptr;
}

DWORD TypeCodeFromIid(REFIID iid) {
    const InterfaceRow* row = FindInterface(iid);
    return row ? row->type : KxTypeNone;
}

}  // namespace kx
