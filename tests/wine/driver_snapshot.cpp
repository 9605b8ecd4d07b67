#include "driver_snapshot.h"

#include <stdio.h>
#include <string.h>

#include <kestrix/kestrix.h>
#include <kestrix/protocol.h>

namespace kxwine {
namespace {

const DWORD kMaxIds = KX_DIAGNOSTICS_MAX_ENTRIES;
const DWORD kMaxOwners = KX_OWNERS_MAX_ENTRIES;

bool Exchange(HANDLE h, const BYTE* request, DWORD requestLength, BYTE* reply, DWORD replyLength) {
    DWORD returned = 0;
    return DeviceIoControl(h, IOCTL_PROXY_CALL, const_cast<BYTE*>(request), requestLength, reply,
                           replyLength, &returned, nullptr) &&
           returned >= 8 && ReadU32(reply) == S_OK;
}

// {header, u32 first = 0, u32 max} of a listing request.
struct Request20 {
    BYTE bytes[20];
};
Request20 ListRequest(DWORD method, DWORD manager, DWORD max) {
    Request20 r = {};
    WriteU32(r.bytes, KxWireCallbackManager);
    WriteU32(r.bytes + 4, method);
    WriteU32(r.bytes + 8, manager);
    WriteU32(r.bytes + 16, max);
    return r;
}

OwnerEntry EntryAt(const BYTE* at) {
    OwnerEntry e;
    for (int w = 0; w < KxOwnerWords; ++w) e.words[w] = ReadU32(at + 4 * w);
    return e;
}

}  // namespace

const char* const kDriverPaths[2] = {"\\\\.\\QXPROXY\\IDriver", "\\\\.\\kestrix"};

bool ReadDriverSnapshot(DriverSnapshot* snapshot, const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The manager's id, from a query on the well-known id (which takes no reference).
    BYTE query[36] = {};
    WriteU32(query, KxWireRemoteUnknown);
    WriteU32(query + 8, KX_MANAGER_LOOKUP_ID);
    memcpy(query + 12, &IID_ICallbackManager, 16);
    BYTE answer[12] = {};
    static BYTE reply[KX_DIAGNOSTICS_HEAD_BYTES + KX_DIAGNOSTICS_ENTRY_BYTES * kMaxIds];
    static BYTE owners[KX_OWNERS_HEAD_BYTES + KX_OWNER_ENTRY_BYTES * kMaxOwners];
    bool ok = Exchange(h, query, sizeof query, answer, sizeof answer) &&
              Exchange(h, ListRequest(KX_DIAGNOSTICS_METHOD, ReadU32(answer + 4), kMaxIds).bytes,
                       20, reply, sizeof reply) &&
              Exchange(h, ListRequest(KX_OWNERS_METHOD, ReadU32(answer + 4), kMaxOwners).bytes, 20,
                       owners, sizeof owners);
    CloseHandle(h);
    if (!ok) return false;
    snapshot->self = EntryAt(owners + 12);
    snapshot->others.clear();
    for (DWORD i = 0; i < ReadU32(owners + 8) && i < kMaxOwners; ++i) {
        OwnerEntry e = EntryAt(owners + KX_OWNERS_HEAD_BYTES + KX_OWNER_ENTRY_BYTES * i);
        if (e[KxOwnerKind] == KX_OWNER_PROCESS && e[KxOwnerId] != snapshot->self[KxOwnerId])
            snapshot->others.push_back(e);
    }
    snapshot->managerId = ReadU32(answer + 4);
    for (int i = 0; i < 7; ++i) snapshot->counters[i] = ReadU32(reply + 4 + 4 * i);
    DWORD n = ReadU32(reply + 36);
    snapshot->ids.clear();
    for (DWORD i = 0; i < n && i < kMaxIds; ++i) {
        const BYTE* e = reply + KX_DIAGNOSTICS_HEAD_BYTES + KX_DIAGNOSTICS_ENTRY_BYTES * i;
        snapshot->ids.push_back(LiveId{ReadU32(e), ReadU32(e + 4), ReadU32(e + 8), ReadU32(e + 12),
                                       ReadU32(e + 16), ReadU32(e + 20)});
    }
    return true;
}

void PrintDriverSnapshot(const DriverSnapshot& s) {
    printf("driver: %u live ids, %lu registrations, %lu held fetches, %lu events queued\n",
           unsigned(s.ids.size()), s.counters[DriverSnapshot::kRegistrations],
           s.counters[DriverSnapshot::kHeld], s.counters[DriverSnapshot::kQueued]);
    printf("owners: this process (%lu) and %u others\n", s.self[KxOwnerProcessId],
           unsigned(s.others.size()));
    for (const OwnerEntry& p : s.others) {
        printf("process %lu: %lu references, activity %lu/s, %lu registrations, %lu held fetches\n",
               p[KxOwnerProcessId], p[KxOwnerReferences], p[KxOwnerActivityRate],
               p[KxOwnerRegistrations], p[KxOwnerHeldFetches]);
    }
}

int CompareLiveIds(const DriverSnapshot& before, const DriverSnapshot& after) {
    auto find = [](const DriverSnapshot& s, DWORD id) -> const LiveId* {
        for (const LiveId& x : s.ids) {
            if (x.id == id) return &x;
        }
        return nullptr;
    };
    int differences = 0;
    // This pass finds new and changed ids, the next one those that vanished. With {A:1, B:2}
    // before and {B:3, C:1} after, B and C are counted here and A below, which makes 3.
    for (const LiveId& x : after.ids) {
        const LiveId* was = find(before, x.id);
        if (!was || was->refCount != x.refCount) {
            printf("id %08lX (WireIface %lu) has %lu references, had %ld\n", x.id, x.wireIface,
                   x.refCount, was ? long(was->refCount) : -1L);
            ++differences;
        }
    }
    for (const LiveId& x : before.ids) {
        if (!find(after, x.id)) {
            printf("id %08lX (WireIface %lu) is gone\n", x.id, x.wireIface);
            ++differences;
        }
    }
    return differences;
}

}  // namespace kxwine
