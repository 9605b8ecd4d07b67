// The fields a method's record is made of. Each field contributes, in argument order, its bytes
// to the request (Put) and the reply (Take); a method is its list of fields. Fields whose length
// depends on an argument make their side of the record variable, which moves that buffer from
// the stack to GlobalAlloc memory (see wire_call.h).
#pragma once

#include <windows.h>

#include "transport/wire_buffer.h"

namespace kx {

// A field of fixed request and reply lengths that writes and reads nothing by itself.
template <DWORD RequestLength, DWORD ReplyLength>
struct FixedField {
    static constexpr bool kFixedRequest = true;
    static constexpr bool kFixedReply = true;
    static constexpr DWORD kRequestBytes = RequestLength;
    static constexpr DWORD kReplyBytes = ReplyLength;
    ULONGLONG RequestBytes() const { return RequestLength; }
    ULONGLONG ReplyBytes() const { return ReplyLength; }
    bool Valid() const { return true; }
    void Put(WireWriter&) const {}
    void Take(WireReader&) const {}
};

inline DWORD AddressOf(const void* pointer) {
    return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pointer));
}

// A u32 sent by value.
struct In : FixedField<4, 0> {
    explicit In(DWORD v) : value(v) {}
    void Put(WireWriter& w) const { w.U32(value); }
    DWORD value;
};

// Request bytes that travel as 0 (a slot the driver fills, or does not read).
template <DWORD N>
struct Zeros : FixedField<N, 0> {
    void Put(WireWriter& w) const { w.Zeros(N); }
};

// Reply bytes that are offered but never read.
template <DWORD N>
struct Unread : FixedField<0, N> {
    void Take(WireReader& r) const { r.Skip(N); }
};

// An IID sent in its in-memory GUID layout.
struct InIid : FixedField<16, 0> {
    explicit InIid(const IID& v) : iid(v) {}
    void Put(WireWriter& w) const { w.Iid(iid); }
    const IID& iid;
};

// The caller's u32: sent, then overwritten from the reply.
struct InOut : FixedField<4, 4> {
    explicit InOut(DWORD* p) : target(p) {}
    bool Valid() const { return target != nullptr; }
    void Put(WireWriter& w) const { w.U32(*target); }
    void Take(WireReader& r) const { *target = r.U32(); }
    DWORD* target;
};

// The caller's u32 is only read.
struct InValueAt : FixedField<4, 0> {
    explicit InValueAt(const DWORD* p) : source(p) {}
    bool Valid() const { return source != nullptr; }
    void Put(WireWriter& w) const { w.U32(*source); }
    const DWORD* source;
};

// One caller byte: sent, then overwritten; nothing beyond it is touched.
struct InOutU8 : FixedField<1, 1> {
    explicit InOutU8(BYTE* p) : target(p) {}
    bool Valid() const { return target != nullptr; }
    void Put(WireWriter& w) const { w.U8(*target); }
    void Take(WireReader& r) const { *target = r.U8(); }
    BYTE* target;
};

// The address of the caller's output variable travels as a u32; the output comes back in the
// reply and is stored there.
struct Out : FixedField<4, 4> {
    explicit Out(DWORD* p) : target(p) {}
    bool Valid() const { return target != nullptr; }
    void Put(WireWriter& w) const { w.U32(AddressOf(target)); }
    void Take(WireReader& r) const { *target = r.U32(); }
    DWORD* target;
};

// A reply u32 read into the server's own variable (an object id, a count).
struct TakeU32 : FixedField<0, 4> {
    explicit TakeU32(DWORD* p) : target(p) {}
    void Take(WireReader& r) const { *target = r.U32(); }
    DWORD* target;
};

// The caller's interface output: its address is sent, the reply's object id is kept for the
// factory. The caller's variable itself is written only by the factory.
struct YieldAddress : FixedField<4, 4> {
    YieldAddress(void** out, DWORD* id) : out(out), id(id) {}
    void Put(WireWriter& w) const { w.U32(AddressOf(out)); }
    void Take(WireReader& r) const { *id = r.U32(); }
    void** out;
    DWORD* id;
};

// N bytes of the caller's, only sent.
template <DWORD N>
struct InBytes : FixedField<N, 0> {
    explicit InBytes(const void* p) : source(p) {}
    bool Valid() const { return source != nullptr; }
    void Put(WireWriter& w) const { w.Bytes(source, N); }
    const void* source;
};

// N bytes of the caller's (a record, an array of N/4 u32): sent, then overwritten.
template <DWORD N>
struct InOutBytes : FixedField<N, N> {
    explicit InOutBytes(void* p) : target(p) {}
    bool Valid() const { return target != nullptr; }
    void Put(WireWriter& w) const { w.Bytes(target, N); }
    void Take(WireReader& r) const { r.Bytes(target, N); }
    void* target;
};

template <DWORD N>
using InArray = InBytes<4 * N>;
template <DWORD N>
using InOutArray = InOutBytes<4 * N>;

// A field whose request length depends on an argument.
struct VariableRequest {
    static constexpr bool kFixedRequest = false;
    static constexpr bool kFixedReply = true;
    static constexpr DWORD kRequestBytes = 0;
    static constexpr DWORD kReplyBytes = 0;
    ULONGLONG ReplyBytes() const { return 0; }
    void Take(WireReader&) const {}
};

// A field whose request and reply lengths both depend on an argument.
struct VariableRecord {
    static constexpr bool kFixedRequest = false;
    static constexpr bool kFixedReply = false;
    static constexpr DWORD kRequestBytes = 0;
    static constexpr DWORD kReplyBytes = 0;
};

// A count, then that many units of the caller's (u32 elements or bytes), only sent.
template <DWORD UnitBytes>
struct CountedIn : VariableRequest {
    CountedIn(DWORD n, const void* p) : count(n), source(p) {}
    ULONGLONG RequestBytes() const { return 4 + ULONGLONG(UnitBytes) * count; }
    bool Valid() const { return count == 0 || source != nullptr; }
    void Put(WireWriter& w) const {
        w.U32(count);
        w.Bytes(source, UnitBytes * count);
    }
    DWORD count;
    const void* source;
};

// A count, then that many units of the caller's: sent, then overwritten from the reply.
template <DWORD UnitBytes>
struct CountedInOut : VariableRecord {
    CountedInOut(DWORD n, void* p) : count(n), target(p) {}
    ULONGLONG RequestBytes() const { return 4 + ULONGLONG(UnitBytes) * count; }
    ULONGLONG ReplyBytes() const { return ULONGLONG(UnitBytes) * count; }
    bool Valid() const { return count == 0 || target != nullptr; }
    void Put(WireWriter& w) const {
        w.U32(count);
        w.Bytes(target, UnitBytes * count);
    }
    void Take(WireReader& r) const { r.Bytes(target, UnitBytes * count); }
    DWORD count;
    void* target;
};

using CountedU32In = CountedIn<4>;
using CountedU32InOut = CountedInOut<4>;
using CountedBytesIn = CountedIn<1>;
using CountedBytesInOut = CountedInOut<1>;

// A NUL-terminated 8-bit string, sent with its terminator.
struct InString : VariableRequest {
    explicit InString(LPCSTR s) : text(s), length(s ? DWORD(lstrlenA(s)) : 0) {}
    ULONGLONG RequestBytes() const { return ULONGLONG(length) + 1; }
    bool Valid() const { return text != nullptr; }
    void Put(WireWriter& w) const { w.Bytes(text, length + 1); }
    LPCSTR text;
    DWORD length;
};

}  // namespace kx
