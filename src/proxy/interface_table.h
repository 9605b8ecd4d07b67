// The interfaces the server proxies, one row each. The module defines the rows, being the one
// part that knows every class; InterfaceType codes, the unload sweep's statistics and the
// factory's choice of class are all read from them.
#pragma once

#include <objbase.h>

#include <kestrix/protocol.h>

namespace kx {

// connection: the driver instance the id came from (transport/connection.h).
using CreateProxyFunction = HRESULT (*)(REFIID riid, DWORD objectId, DWORD connection, void** out);

struct InterfaceRow {
    const IID* iid;
    KxInterfaceType type;
    // Its InterfaceStats row; null: the unload sweep neither releases nor counts it.
    const char* statsName;
    CreateProxyFunction create;
};

extern const InterfaceRow kInterfaces[];
extern const DWORD kInterfaceCount;

// The row of an IID; null when no proxy class serves it.
const InterfaceRow* FindInterface(REFIID iid);

// KxTypeNone for an IID without a row.
DWORD TypeCodeFromIid(REFIID iid);

}  // namespace kx
