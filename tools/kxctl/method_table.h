// What every slot of every interface takes and gives, as data: kxctl parses a call's arguments
// and prints its outputs from these rows, and calls the slot through its thunk.
#ifndef KXCTL_METHOD_TABLE_H
#define KXCTL_METHOD_TABLE_H

#include <kestrix/kestrix.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "method_thunks.h"

namespace kxctl {

enum class ArgKind {
    U32,       // a u32 by value
    U32Ref,    // pointer to one u32, sent and overwritten
    U32Out,    // pointer to one u32 the method writes; nothing to give
    U8Ref,     // pointer to one u8, sent and overwritten
    Words,     // `size` u32 (pointer, or a record by value): a list, zero-padded
    WordList,  // a counted u32 array: the list's length is its count
    Bytes,     // `size` bytes, zero-padded
    ByteList,  // a counted byte block
    Count,     // the element count of argument `target`; nothing to give
    Text,      // a zero-terminated string
    Iid,       // an interface identifier: a name from the header or {xxxxxxxx-...}
    Object,    // an object of the tree, by path ("null" for none)
    Yield,     // an interface the method hands out; nothing to give
    Sink,      // kxctl's own event sink; nothing to give
    Triple,    // KxChannelTriple "u32,u32,u8", sent and overwritten
};

// In: given on the command line; Out: written by the method and printed; InOut: both.
enum class Dir { In, Out, InOut };

struct ArgRow {
    const char* name;
    ArgKind kind;
    Dir dir = Dir::In;
    uint32_t size = 0;             // Words, Bytes
    int target = -1;               // Count: index of the counted argument
    const char* yields = nullptr;  // Yield: the interface handed out; null: the Iid argument's
};

struct MethodRow {
    uint32_t slot;
    const char* name;
    std::vector<ArgRow> args;
    // False for a slot of an interface kxctl has no rows for: listed by its name from the
    // header, callable only when it takes no arguments.
    bool described = true;
};

struct InterfaceTable {
    const char* name;
    const IID* iid;
    std::vector<MethodRow> methods;  // slot 0 (QueryInterface), then 3 and on
    ThunkList thunks;                // slot 3 and on

    const MethodRow* Find(const std::string& slotOrName) const;  // "7", "Slot7", "RegisterSink"
    const ThunkEntry& ThunkOf(const MethodRow& method) const;
};

const std::vector<InterfaceTable>& Interfaces();
// An interface's table from its rows, or, with none, from its slots as the header names them.
InterfaceTable TableOf(const char* name, const IID* iid, std::vector<MethodRow> rows,
                       ThunkList thunks);
const InterfaceTable* FindInterface(const std::string& name);
const InterfaceTable* FindInterface(const IID& iid);

// Arguments the command line gives (those not filled by kxctl itself).
bool IsGiven(const ArgRow& arg);
// "p1 p2[6] value" for help and errors.
std::string Signature(const MethodRow& method);
// Every argument a user meets, with its direction: "in a, in/out record[12], out cookie".
std::string Listing(const MethodRow& method);
const char* DirName(Dir dir);  // "in", "out", "in/out"

}  // namespace kxctl

#endif
