// The rows the reference is written from: each interface's methods in slot order with their
// arguments, as the code already states them (the client header's method lists, kxctl's call
// table), in a shape of the generator's own.
#ifndef KXDOC_REFERENCE_ROWS_H
#define KXDOC_REFERENCE_ROWS_H

#include <string>
#include <vector>

namespace kxdoc {

enum class Direction { In, Out, InOut };

struct ArgRow {
    std::string name;
    Direction direction;
    std::string what;    // its type and size, e.g. "12 u32 (48 bytes)"
    bool nullRefused;    // a null pointer here is refused (E_POINTER) before anything is sent
    bool counted;        // a counted array: a count too large is refused (E_INVALIDARG)
    std::string yields;  // the interface handed out, for an out interface pointer
    std::string sizeIs;  // a counted array's count argument
    bool iidIs;          // an out object of the interface the `riid` argument names
    bool text;           // a zero-terminated string
};

struct MethodRow {
    unsigned slot;
    std::string name;
    std::string declaration;  // the C++ declaration's parameter list, from the header
    bool hasArgRows;          // the call table describes its arguments
    std::vector<ArgRow> args;
};

struct InterfaceRow {
    std::string name;
    std::string iid;                 // {XXXXXXXX-XXXX-...}
    std::vector<MethodRow> methods;  // slot 3 and on, in slot order
};

// Every client interface, in the header's order.
std::vector<InterfaceRow> ReferenceRows();

// The IDL of the interfaces that have call rows, and of the library that holds them for a type
// library of the given version ("1.0").
std::string InterfaceIdl(const std::vector<InterfaceRow>& rows, const std::string& version);

}  // namespace kxdoc

#endif
