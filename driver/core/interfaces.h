// The interfaces the driver serves, one row each, from the protocol's list. A row's method table
// carries its WireIface and InterfaceType codes and the state an adapter object of that kind
// holds; the row adds the IID and the name the object listing reports. Every lookup by code or
// IID reads the rows.
#ifndef KXDRIVER_CORE_INTERFACES_H
#define KXDRIVER_CORE_INTERFACES_H

#include <stdint.h>

#include "method_table.h"

namespace kxdrv {

struct InterfaceRow {
    const InterfaceTable* methods;
    Guid iid;
    const char* name;
};

// The method table of a WireIface code (the root request's included); null for none.
const InterfaceTable* FindTable(uint32_t wireIface);
// Null for a code no row has.
const InterfaceRow* InterfaceOfType(uint32_t interfaceType);

// KxTypeNone for an IID no row has.
uint32_t TypeOfIid(const Guid& iid);
// GUID_NULL for a code no row has.
const Guid& IidOfType(uint32_t interfaceType);

uint32_t StateSize(uint32_t kind);
const char* KindName(uint32_t kind);  // "?" for a code no row has
uint32_t KindWire(uint32_t kind);     // 0 for a code no row has

}  // namespace kxdrv

#endif
