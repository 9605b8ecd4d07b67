// IDrvProfile (8): a header, 16 entries of 16 u32, 4 banks of 256 u32, and a way to name the
// device's other objects.
#include "method_table.h"

namespace kxdrv {
namespace {

// Slot3: {op; 24 u32}: op 1 stores the header; answers {op, header}.
int32_t Header(Call& call) {
    ProfileState* s = StateOf<ProfileState>(*call.node);
    uint32_t op = call.in.u32(12);
    if (op > 1) return kE_INVALIDARG;
    if (op == 1) ReadWords(call, 16, s->header, 24);
    call.out.u32(4, op);
    WriteWords(call, 8, s->header, 24);
    return kS_OK;
}

uint32_t Checksum(const uint32_t* words, uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum = sum * 31 + words[i];
    return sum;
}

// Slot4: {entry; R4 {op, 3 u32}; R16; out address}: op 1 stores R16 as the entry; answers
// R4 {op, entry, entry count, checksum}, the entry, and the checksum again.
int32_t Entry(Call& call) {
    ProfileState* s = StateOf<ProfileState>(*call.node);
    uint32_t entry = call.in.u32(12);
    uint32_t op = call.in.u32(16);
    if (entry >= kProfileEntries || op > 1) return kE_INVALIDARG;
    if (op == 1) ReadWords(call, 32, s->entry[entry], 16);
    uint32_t sum = Checksum(s->entry[entry], 16);
    const uint32_t r4[] = {op, entry, kProfileEntries, sum};
    WriteWords(call, 4, r4, 4);
    WriteWords(call, 20, s->entry[entry], 16);
    call.out.u32(84, sum);
    return kS_OK;
}

// Slot5: {InterfaceType code; 0; R4; out address}: the IUnknown of this device's object of
// that type (2: the device itself); answers R4 {code, 0, node index, device serial} and the id.
int32_t NameObject(Call& call) {
    uint32_t type = call.in.u32(12);
    if (call.in.u32(16) != 0) return kE_INVALIDARG;
    uint32_t device = call.node->parent;
    uint32_t target = type == KxTypeDevice ? device : FindChild(call.core, device, type, 0);
    if (target == kNoNode) return kE_NOTFOUND;
    const uint32_t r4[] = {type, 0, target, StateOf<DeviceState>(call.core.nodes[device])->serial};
    WriteWords(call, 4, r4, 4);
    return YieldNode(call, target, kUnknownSlot, 20);
}

// Slot6: {bank, op, first, count, E; 256 u32}: op 1 writes `count` words from `first`; every op
// answers E = the bank's used length and the whole bank.
int32_t Bank(Call& call) {
    ProfileState* s = StateOf<ProfileState>(*call.node);
    uint32_t bank = call.in.u32(12);
    uint32_t op = call.in.u32(16);
    uint32_t first = call.in.u32(20);
    uint32_t count = call.in.u32(24);
    if (bank >= kProfileBanks || op > 1) return kE_INVALIDARG;
    if (op == 1) {
        if (first > 256 || count > 256 - first) return kE_INVALIDARG;
        ReadWords(call, 32, s->bank[bank] + first, count);
        if (first + count > s->bankUsed[bank]) s->bankUsed[bank] = first + count;
    }
    call.out.u32(4, s->bankUsed[bank]);
    WriteWords(call, 8, s->bank[bank], 256);
    return kS_OK;
}

const MethodRow kRows[] = {
    Fixed(0, 112, 104, Header),
    Fixed(1, 100, 88, Entry),
    Fixed(2, 40, 24, NameObject),
    Fixed(3, 1056, 1032, Bank),
};

}  // namespace

const InterfaceTable kDrvProfileTable =
    Table(KxTypeProfile, Addressing::Primary, kRows, sizeof(ProfileState));

}  // namespace kxdrv
