// What the installed driver reports of itself through its diagnostics and owners requests: the
// event counters, every live object id with its reference count, and what each process holds.
#pragma once

#include <windows.h>

#include <vector>

#include <kestrix/protocol.h>
#include <kxbytes/words.h>

namespace kxwine {

// A u32 of a request or reply: the protocol's little-endian.
using kxbytes::ReadU32;
using kxbytes::WriteU32;

struct LiveId {
    DWORD id, interfaceType, wireIface, refCount, node, ordinal;
};

// One process or handle of the owners request, words by KxOwnerWord.
struct OwnerEntry {
    DWORD words[KxOwnerWords];
    DWORD operator[](KxOwnerWord w) const { return words[w]; }
};

struct DriverSnapshot {
    enum Counter { kQueued, kDelivered, kPending, kDropped, kDiscarded, kRegistrations, kHeld };
    DWORD managerId;  // the callback manager's
    DWORD counters[7];
    std::vector<LiveId> ids;
    OwnerEntry self;                 // the reading process
    std::vector<OwnerEntry> others;  // the other processes (their handles left out)
};

extern const char* const kDriverPaths[2];  // the server's first path, and its fallback

// Opens a handle of its own on `path`; false when the driver does not answer there.
bool ReadDriverSnapshot(DriverSnapshot* snapshot, const char* path = kDriverPaths[0]);
// The counters' line, then one line for each other process.
void PrintDriverSnapshot(const DriverSnapshot& snapshot);
// The ids whose presence or count differs between the two, printed; answers how many.
int CompareLiveIds(const DriverSnapshot& before, const DriverSnapshot& after);

}  // namespace kxwine
