// IDrvUnitMgr (15) and IDrvUnit (14). A unit is a bank of registers: 64 parameters, 64 bytes,
// an 8x8 matrix, four tables of 64, a 32-word block and a keyed 4096-byte blob; its methods
// set, read, exchange and combine them (PROTOCOL.md has the table).
#include "method_table.h"

namespace kxdrv {
namespace {

// A name's position is the unit's ordinal, which FindByName answers, so reordering changes
// replies. The array takes its length from kUnitsPerManager; raising that without adding a name
// would hand strcmp a null pointer.
const char* const kUnitNames[kUnitsPerManager] = {"Analog", "Digital", "Sync"};

// Subtracting instead of adding keeps huge values from wrapping round to a small sum. With limit
// 64, first 62 and count 3 fail because 3 > 2, while first 64 and count 0 pass as an empty range.
bool InRange(uint32_t first, uint32_t count, uint32_t limit) {
    return first <= limit && count <= limit - first;
}

uint32_t Self(const Call& call) {
    return NodeIndex(call.core, call.node);
}
// Meant for the handlers in kUnitRows: Primary addressing has already matched the object id to a
// live unit, so the node and its type are not tested again. Manager relies on the same rule for
// kUnitMgrRows.
UnitState& Unit(Call& call) {
    return *StateOf<UnitState>(*call.node);
}
UnitMgrState& Manager(Call& call) {
    return *StateOf<UnitMgrState>(*call.node);
}
Node* UnitOf(Call& call, uint32_t id) {
    return FindTyped(call.core, id, KxTypeUnit, Self(call));
}

// ---- IDrvUnitMgr ----

// Request {name with its zero; out address}: the zero must be the string's only one.
bool MeasureName(const Reader& in, uint32_t* replyLength) {
    // The shortest request is the 12-byte header, a lone zero and the 4-byte out address.
    if (in.length() < 17) return false;
    const uint8_t* name = in.bytes(12, in.length() - 16);
    // memchr finds the first zero, which has to be the last byte of the name. "Sync" makes a
    // 21-byte request with a 5-byte name field, and its zero stands at index 4, which is 21 - 17.
    if (!name || memchr(name, 0, in.length() - 16) != name + in.length() - 17) return false;
    *replyLength = 8;
    return true;
}

int32_t FindByName(Call& call) {
    // strcmp needs a zero inside the request, and MeasureName has checked for it before this
    // handler runs.
    const char* name = reinterpret_cast<const char*>(call.in.bytes(12, call.in.length() - 16));
    for (uint32_t i = 0; i < kUnitsPerManager; ++i) {
        if (strcmp(name, kUnitNames[i]) == 0) {
            call.out.u32(4, i);
            return kS_OK;
        }
    }
    return kE_NOTFOUND;
}

int32_t SelectActive(Call& call) {
    uint32_t ordinal = call.in.u32(12);
    if (ordinal >= kUnitsPerManager) return kE_INVALIDARG;
    // Keeps the ordinal rather than a node index; ActiveUnit turns it into a node on each call.
    Manager(call).active = ordinal;
    return kS_OK;
}

// {index, attach (0 or 1), out address}
int32_t UnitByIndex(Call& call) {
    uint32_t unit = FindChild(call.core, Self(call), KxTypeUnit, call.in.u32(12));
    uint32_t attach = call.in.u32(16);
    if (unit == kNoNode || attach > 1) return kE_INVALIDARG;
    // This is the bit that slot 6 sets and release clears. An attach of 0 leaves it as it was.
    if (attach) StateOf<UnitState>(call.core.nodes[unit])->flags |= 1;
    return YieldNode(call, unit, kPrimarySlot, 4);
}

int32_t ActiveUnit(Call& call) {
    uint32_t unit = FindChild(call.core, Self(call), KxTypeUnit, Manager(call).active);
    return YieldNode(call, unit, kPrimarySlot, 4);
}

int32_t IndexOfUnit(Call& call) {
    Node* unit = UnitOf(call, call.in.u32(12));
    if (!unit) return kE_INVALIDARG;
    call.out.u32(4, unit->ordinal);
    return kS_OK;
}

// Slots 6 and 9 to 12 act on the unit named by id: attach, start, stop, lock, release.
template <uint32_t kSet, uint32_t kClear, int kRunning>
int32_t UnitControl(Call& call) {
    Node* unit = UnitOf(call, call.in.u32(12));
    if (!unit) return kE_INVALIDARG;
    UnitState* s = StateOf<UnitState>(*unit);
    // kClear is applied last, so it would win over a bit also in kSet. Release has kClear 5, which
    // is bits 1 and 4: flags 7 become 2, so the start bit survives.
    s->flags = (s->flags | kSet) & ~kClear;
    // A kRunning of -1 leaves the running state alone, as attach, lock and release need.
    if (kRunning >= 0) s->running = uint32_t(kRunning);
    return kS_OK;
}

int32_t SwapProperty(Call& call) {
    uint32_t index = call.in.u32(12);
    if (index >= kUnitMgrProps) return kE_INVALIDARG;
    // The old value has to go into the reply before the next line overwrites it.
    call.out.u32(4, Manager(call).props[index]);
    Manager(call).props[index] = call.in.u32(16);
    return kS_OK;
}

// {first unit, count <= 32, 32 u32}: status words {flags | running << 8 | index << 16}.
int32_t UnitStatus(Call& call) {
    uint32_t first = call.in.u32(12);
    uint32_t count = call.in.u32(16);
    // The request and the reply both have room for exactly 32 words: 20 + 128 = 148 and 4 + 128 =
    // 132 bytes.
    if (count > 32) return kE_INVALIDARG;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t unit = FindChild(call.core, Self(call), KxTypeUnit, first + i);
        // The list ends at the first ordinal without a unit, and the call still succeeds with the
        // words written so far.
        if (unit == kNoNode) break;
        const UnitState* s = StateOf<UnitState>(call.core.nodes[unit]);
        // Unit 2 with flags 3 and running 1 gives 3 | 0x100 | 0x20000 = 0x20103.
        call.out.u32(4 + 4 * i, s->flags | s->running << 8 | (first + i) << 16);
    }
    return kS_OK;
}

// {op (0 read, 1 write), first, N, N u32}: the N properties from `first`.
int32_t Properties(Call& call) {
    uint32_t op = call.in.u32(12);
    uint32_t first = call.in.u32(16);
    uint32_t n = call.in.u32(20);
    if (op > 1 || !InRange(first, n, kUnitMgrProps)) return kE_INVALIDARG;
    uint32_t* props = Manager(call).props + first;
    // Storing comes before answering, so a write replies with the new values. A read must still
    // send N words to match the row's length, but they are ignored.
    if (op == 1) ReadWords(call, 24, props, n);
    WriteWords(call, 4, props, n);
    return kS_OK;
}

// ---- IDrvUnit ----

// Parameters: p1 is the index of the first one.
template <uint32_t kCount>
int32_t SetParams(Call& call) {
    uint32_t first = call.in.u32(12);
    if (!InRange(first, kCount, kUnitParams)) return kE_INVALIDARG;
    // The row's fixed length must cover the kCount words after the index: SetParams<6> reads up to
    // byte 16 + 24 = 40.
    ReadWords(call, 16, Unit(call).params + first, kCount);
    return kS_OK;
}

template <uint32_t kCount>
int32_t GetParams(Call& call) {
    uint32_t first = call.in.u32(12);
    if (!InRange(first, kCount, kUnitParams)) return kE_INVALIDARG;
    // The request is as long as that of the matching SetParams, but the words after the index are
    // not read.
    WriteWords(call, 4, Unit(call).params + first, kCount);
    return kS_OK;
}

// Exchange: answers the old values, stores the sent ones.
template <uint32_t kCount>
int32_t SwapParams(Call& call) {
    uint32_t first = call.in.u32(12);
    if (!InRange(first, kCount, kUnitParams)) return kE_INVALIDARG;
    // The reply must be filled first; the other way round it would return the values just sent.
    WriteWords(call, 4, Unit(call).params + first, kCount);
    ReadWords(call, 16, Unit(call).params + first, kCount);
    return kS_OK;
}

int32_t OrParam(Call& call) {
    uint32_t index = call.in.u32(12);
    if (index >= kUnitParams) return kE_INVALIDARG;
    Unit(call).params[index] |= call.in.u32(16);
    return kS_OK;
}

// {index, value, mask}: the masked bits take the value's.
int32_t MaskParam(Call& call) {
    uint32_t index = call.in.u32(12);
    if (index >= kUnitParams) return kE_INVALIDARG;
    uint32_t mask = call.in.u32(20);
    uint32_t& p = Unit(call).params[index];
    // With p 0xF0, value 0x0F and mask 0x3C, the kept bits are 0xC0 and the new ones 0x0C, so p
    // becomes 0xCC.
    p = (p & ~mask) | (call.in.u32(16) & mask);
    return kS_OK;
}

int32_t ClearParam(Call& call) {
    uint32_t index = call.in.u32(12);
    if (index >= kUnitParams) return kE_INVALIDARG;
    Unit(call).params[index] = 0;
    return kS_OK;
}

// {index, expected, new, mask, out}: if the masked bits equal expected's, they take new's;
// answers the old value.
int32_t CompareSwap(Call& call) {
    uint32_t index = call.in.u32(12);
    if (index >= kUnitParams) return kE_INVALIDARG;
    uint32_t mask = call.in.u32(24);
    uint32_t& p = Unit(call).params[index];
    // The old value is answered whether or not the swap happens. The caller learns the outcome by
    // comparing its masked bits with the expected ones.
    call.out.u32(4, p);
    // Bits outside the mask neither affect the comparison nor change. A mask of 0 matches every
    // time and stores p unchanged.
    if ((p & mask) == (call.in.u32(16) & mask)) p = (p & ~mask) | (call.in.u32(20) & mask);
    return kS_OK;
}

// {index, shift, width}: the bit field of the parameter.
int32_t ParamField(Call& call) {
    uint32_t index = call.in.u32(12);
    uint32_t shift = call.in.u32(16);
    uint32_t width = call.in.u32(20);
    // The shift is tested before 32 - shift is computed, so the subtraction cannot wrap and the
    // field cannot pass bit 31.
    if (index >= kUnitParams || shift >= 32 || width == 0 || width > 32 - shift) {
        return kE_INVALIDARG;
    }
    // Shifting a 32-bit value by 32 is undefined, so the full width gets its own mask. For a
    // parameter of 0xABCD, shift 4 and width 8 give 0xABC & 0xFF = 0xBC.
    uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    call.out.u32(4, (Unit(call).params[index] >> shift) & mask);
    return kS_OK;
}

int32_t FillParams(Call& call) {
    uint32_t v = call.in.u32(12);
    for (uint32_t& p : Unit(call).params) p = v;
    return kS_OK;
}

// Matrix: p1 row, p2 first column.
template <uint32_t kCount>
uint32_t* Cells(Call& call) {
    uint32_t row = call.in.u32(12);
    uint32_t column = call.in.u32(16);
    // The cells must lie within one row; a run does not continue into the next. In a row of 8,
    // three cells may start at column 5 but not at 6. Callers turn the null into kE_INVALIDARG.
    if (row >= kUnitMatrix || !InRange(column, kCount, kUnitMatrix)) return nullptr;
    return Unit(call).matrix[row] + column;
}

template <uint32_t kCount>
int32_t SetCells(Call& call) {
    uint32_t* cells = Cells<kCount>(call);
    if (!cells) return kE_INVALIDARG;
    ReadWords(call, 20, cells, kCount);
    return kS_OK;
}

template <uint32_t kCount>
int32_t GetCells(Call& call) {
    uint32_t* cells = Cells<kCount>(call);
    if (!cells) return kE_INVALIDARG;
    WriteWords(call, 4, cells, kCount);
    return kS_OK;
}

int32_t SwapCell(Call& call) {
    uint32_t* cell = Cells<1>(call);
    if (!cell) return kE_INVALIDARG;
    // Answers the value before the change, whereas AddCell answers the one after it.
    call.out.u32(4, *cell);
    *cell = call.in.u32(20);
    return kS_OK;
}

int32_t AddCell(Call& call) {
    uint32_t* cell = Cells<1>(call);
    if (!cell) return kE_INVALIDARG;
    *cell += call.in.u32(20);
    // The reply is the new sum, which wraps modulo 2^32 like any uint32_t addition.
    call.out.u32(4, *cell);
    return kS_OK;
}

// Tables: {n, n u32} on a fixed table, or {table, n, n u32}.
enum class TableOp { Read, Write, Replace, Accumulate, Swap };

// Shared body for the table methods. countOffset tells where n stands, and the elements follow
// right after it; it must equal the countOffset in the method's Counted row, or the length check
// and the handler would use different counts.
template <TableOp kOp>
int32_t TableAccess(Call& call, uint32_t table, uint32_t countOffset) {
    uint32_t n = call.in.u32(countOffset);
    uint32_t data = countOffset + 4;
    if (table >= kUnitTables || n > kUnitTableLength) return kE_INVALIDARG;
    uint32_t* t = Unit(call).table[table];
    switch (kOp) {
        case TableOp::Read:
            WriteWords(call, 4, t, n);
            break;
        case TableOp::Replace:
            // Clearing first leaves zeros from element n on, where Write would keep the old ones.
            // The size is taken from the array because t is a pointer, and sizeof t would be just
            // the pointer's size.
            memset(t, 0, sizeof Unit(call).table[table]);
            ReadWords(call, data, t, n);
            break;
        case TableOp::Write:
            ReadWords(call, data, t, n);
            break;
        case TableOp::Accumulate:
            for (uint32_t i = 0; i < n; ++i) t[i] += call.in.u32(data + 4 * i);
            break;
        case TableOp::Swap:
            // The old elements are answered before the new ones replace them; elements from n on
            // stay as they are.
            WriteWords(call, 4, t, n);
            ReadWords(call, data, t, n);
            break;
    }
    return kS_OK;
}

template <TableOp kOp, uint32_t kTable>
int32_t FixedTable(Call& call) {
    return TableAccess<kOp>(call, kTable, 12);
}

template <TableOp kOp>
int32_t NamedTable(Call& call) {
    // The table number takes the place where FixedTable has its count, so the count moves to 16
    // and the elements to 20. TableAccess checks the number's range.
    return TableAccess<kOp>(call, call.in.u32(12), 16);
}

// {flat index 0..255}: one table element.
int32_t GetElement(Call& call) {
    uint32_t i = call.in.u32(12);
    if (i >= kUnitTables * kUnitTableLength) return kE_INVALIDARG;
    // The quotient picks the table and the remainder the element: with tables of 64, index 200 is
    // table 3, element 8.
    call.out.u32(4, Unit(call).table[i / kUnitTableLength][i % kUnitTableLength]);
    return kS_OK;
}

int32_t SwapElement(Call& call) {
    uint32_t i = call.in.u32(12);
    if (i >= kUnitTables * kUnitTableLength) return kE_INVALIDARG;
    uint32_t& e = Unit(call).table[i / kUnitTableLength][i % kUnitTableLength];
    // e is a reference into the table, so the old value must be answered before the assignment.
    call.out.u32(4, e);
    e = call.in.u32(16);
    return kS_OK;
}

// Bytes: {index, u8}; replies carry one byte.
enum class ByteOp { Get, Swap, Add, Clear };

template <ByteOp kOp>
int32_t ByteAccess(Call& call) {
    uint32_t index = call.in.u32(12);
    if (index >= kUnitBytes) return kE_INVALIDARG;
    uint8_t& b = Unit(call).bytes[index];
    uint8_t sent = call.in.u8(16);
    switch (kOp) {
        case ByteOp::Get:
            call.out.u8(4, b);
            break;
        case ByteOp::Swap:
            call.out.u8(4, b);
            b = sent;
            break;
        case ByteOp::Add:
            // The sum is cut to 8 bits, so 250 + 10 stores and answers 4. Swap, by contrast,
            // answers the byte from before the change.
            b = uint8_t(b + sent);
            call.out.u8(4, b);
            break;
        case ByteOp::Clear:
            b = 0;
            break;
    }
    return kS_OK;
}

int32_t FillBytes(Call& call) {
    // Just the low byte of the sent word is used: 0x1234 fills with 0x34.
    memset(Unit(call).bytes, int(call.in.u32(12) & 0xFF), kUnitBytes);
    return kS_OK;
}

// Running state and channels.
int32_t StartUnit(Call& call) {
    // Sets running but not flag 2, which the manager's start method sets along with it; UnitStatus
    // reports the two separately.
    Unit(call).running = 1;
    Unit(call).runMode = call.in.u32(12);
    return kS_OK;
}

int32_t StopUnit(Call& call) {
    // runMode keeps the value from the last start.
    Unit(call).running = 0;
    return kS_OK;
}

int32_t SetActiveChannel(Call& call) {
    uint32_t channel = call.in.u32(12);
    // Channels share their limit with the matrix dimension, so changing kUnitMatrix changes both.
    if (channel >= kUnitMatrix) return kE_INVALIDARG;
    Unit(call).activeChannel = channel;
    return kS_OK;
}

template <bool kMute>
int32_t Mute(Call& call) {
    uint32_t mask = call.in.u32(12) & 0xFF;
    // Bits that are not sent keep their state. With channels 0 and 2 muted (0x05), unmuting 0x04
    // leaves 0x01.
    Unit(call).muteMask = kMute ? Unit(call).muteMask | mask : Unit(call).muteMask & ~mask;
    return kS_OK;
}

int32_t SwapMode(Call& call) {
    call.out.u32(4, Unit(call).mode);
    Unit(call).mode = call.in.u32(12);
    return kS_OK;
}

// {channel, u8}: bit 0 muted, bit 1 active, bit 2 unit running.
int32_t ChannelFlags(Call& call) {
    uint32_t channel = call.in.u32(12);
    if (channel >= kUnitMatrix) return kE_INVALIDARG;
    const UnitState& s = Unit(call);
    // A channel that is muted and active on a stopped unit gives 1 | 2 = 3; once the unit runs it
    // gives 7.
    call.out.u8(4, uint8_t((s.muteMask >> channel & 1) | (s.activeChannel == channel) << 1 |
                           (s.running ? 4 : 0)));
    return kS_OK;
}

// {op (0 read, 1 write), 32 u32}: the 32-word block.
int32_t WideBlock(Call& call) {
    uint32_t op = call.in.u32(12);
    if (op > 1) return kE_INVALIDARG;
    // The write comes first, so the reply shows the block as it now stands, for both ops.
    if (op == 1) ReadWords(call, 16, Unit(call).wide, 32);
    WriteWords(call, 4, Unit(call).wide, 32);
    return kS_OK;
}

// Blob: {16-byte key, offset, flags (0), n, n bytes}. A write stores the key; a read must
// present the same key.
int32_t BlobCheck(Call& call, uint32_t* offset, uint32_t* n) {
    *offset = call.in.u32(28);
    *n = call.in.u32(36);
    // The range is checked against the blob's capacity, not against blobLength. The memcpy in
    // WriteBlob and the copy in ReadBlob both depend on this check.
    if (call.in.u32(32) != 0 || !InRange(*offset, *n, kUnitBlobBytes)) return kE_INVALIDARG;
    return kS_OK;
}

int32_t WriteBlob(Call& call) {
    uint32_t offset, n;
    int32_t hr = BlobCheck(call, &offset, &n);
    if (hr < 0) return hr;
    UnitState& s = Unit(call);
    // There is one key for the whole blob. The key of the latest write is the one ReadBlob
    // compares, whichever range is read.
    memcpy(s.key, call.in.bytes(12, 16), 16);
    memcpy(s.blob + offset, call.in.bytes(40, n), n);
    // blobLength is the highest end written so far: 50 bytes at offset 100 make it 150, and a
    // later 10 bytes at offset 0 leave it there.
    if (offset + n > s.blobLength) s.blobLength = offset + n;
    return kS_OK;
}

int32_t ReadBlob(Call& call) {
    uint32_t offset, n;
    int32_t hr = BlobCheck(call, &offset, &n);
    if (hr < 0) return hr;
    UnitState& s = Unit(call);
    // All 16 bytes must match before any blob data goes into the reply.
    if (memcmp(s.key, call.in.bytes(12, 16), 16) != 0) return kE_ACCESSDENIED;
    call.out.bytes(4, s.blob + offset, n);
    return kS_OK;
}

// The first number is the method, which is the slot less 3. Properties has its count at 20, so N =
// 3 needs a request of 24 + 12 = 36 bytes and gets 4 + 12 = 16 back.
const MethodRow kUnitMgrRows[] = {
    Measured(0, MeasureName, FindByName),
    Fixed(1, 16, 8, SelectActive),
    Fixed(2, 24, 8, UnitByIndex),
    Fixed(3, 16, 8, UnitControl<1, 0, -1>),  // attach
    Fixed(4, 16, 8, ActiveUnit),
    Fixed(5, 20, 8, IndexOfUnit),
    Fixed(6, 16, 8, UnitControl<2, 0, 1>),   // start
    Fixed(7, 16, 8, UnitControl<0, 2, 0>),   // stop
    Fixed(8, 16, 8, UnitControl<4, 0, -1>),  // lock
    Fixed(9, 16, 8, UnitControl<0, 5, -1>),  // release: unlock and detach
    Fixed(10, 20, 8, SwapProperty),
    Fixed(11, 148, 132, UnitStatus),
    Counted(12, 20, 24, 4, 4, 4, Properties),
};

// Handlers read fixed offsets without testing the length, so a row's numbers must change together
// with its handler and template arguments. For a Read of 2 elements, method 8 expects 16 + 8 = 24
// bytes and answers 4 + 8 = 12.
const MethodRow kUnitRows[] = {
    Fixed(0, 20, 8, SetParams<1>),
    Fixed(1, 20, 8, OrParam),
    Fixed(2, 28, 8, SetParams<3>),
    Fixed(3, 40, 8, SetParams<6>),
    Fixed(4, 20, 8, GetParams<1>),
    Fixed(5, 20, 8, SwapParams<1>),
    Fixed(6, 28, 16, GetParams<3>),
    Fixed(7, 40, 28, GetParams<6>),
    Counted(8, 12, 16, 4, 4, 4, FixedTable<TableOp::Read, 0>),
    Counted(9, 12, 16, 4, 8, 0, FixedTable<TableOp::Write, 0>),
    Fixed(10, 17, 5, ByteAccess<ByteOp::Get>),
    Fixed(11, 24, 8, MaskParam),
    Fixed(12, 24, 8, SetCells<1>),
    Fixed(13, 32, 8, SetCells<3>),
    Fixed(14, 44, 8, SetCells<6>),
    Fixed(15, 24, 8, GetCells<1>),
    Fixed(16, 24, 8, SwapCell),
    Fixed(17, 32, 16, GetCells<3>),
    Fixed(18, 44, 28, GetCells<6>),
    Counted(19, 12, 16, 4, 8, 0, FixedTable<TableOp::Write, 1>),
    Counted(20, 12, 16, 4, 8, 0, FixedTable<TableOp::Write, 2>),
    Counted(21, 12, 16, 4, 8, 0, FixedTable<TableOp::Write, 3>),
    Counted(22, 12, 16, 4, 8, 0, FixedTable<TableOp::Accumulate, 0>),
    Fixed(23, 16, 8, StartUnit),
    Fixed(24, 16, 8, StopUnit),
    Fixed(25, 16, 8, ClearParam),
    Fixed(26, 16, 8, ByteAccess<ByteOp::Clear>),
    Counted(27, 12, 16, 4, 4, 4, FixedTable<TableOp::Swap, 0>),
    Counted(28, 12, 16, 4, 8, 0, FixedTable<TableOp::Replace, 1>),
    Fixed(29, 17, 5, ByteAccess<ByteOp::Swap>),
    Fixed(30, 32, 8, CompareSwap),
    Fixed(31, 24, 8, AddCell),
    Fixed(32, 24, 8, ParamField),
    Counted(33, 16, 20, 4, 8, 0, NamedTable<TableOp::Write>),
    Counted(34, 16, 20, 4, 4, 4, NamedTable<TableOp::Read>),
    Fixed(35, 16, 8, SetActiveChannel),
    Fixed(36, 16, 8, Mute<true>),
    Fixed(37, 16, 8, Mute<false>),
    Fixed(38, 16, 8, SwapMode),
    Fixed(39, 17, 5, ChannelFlags),
    Fixed(40, 20, 8, GetElement),
    Fixed(41, 20, 8, SwapElement),
    Fixed(42, 24, 12, SwapParams<2>),
    Fixed(43, 144, 132, WideBlock),
    Fixed(44, 16, 8, FillBytes),
    Fixed(45, 16, 8, FillParams),
    Fixed(46, 17, 5, ByteAccess<ByteOp::Add>),
    Counted(47, 36, 40, 1, 8, 1, ReadBlob),
    Counted(48, 36, 40, 1, 8, 0, WriteBlob),
};

}  // namespace

const InterfaceTable kDrvUnitMgrTable =
    Table(KxTypeUnitMgr, Addressing::Primary, kUnitMgrRows, sizeof(UnitMgrState));
const InterfaceTable kDrvUnitTable =
    Table(KxTypeUnit, Addressing::Primary, kUnitRows, sizeof(UnitState));

}  // namespace kxdrv
