// One method call as one exchange: the header, then each field's request bytes in order; the
// reply's leading u32, then each field's reply bytes in order.
//
// Storage follows the record: a side whose length is fixed lives on the stack (no allocation),
// unless it is larger than a page; a side whose length depends on an argument, and the large
// fixed ones, are GlobalAlloc memory freed within the call. Both sides are obtained before
// either is tested. Neither is cleared first: the fields write every byte of the request, and
// the part of the reply the device did not write reads as 0 (WireReader).
#pragma once

#include <windows.h>

#include "transport/exchange.h"
#include "transport/global_buffer.h"
#include "transport/wire_fields.h"
#include <kestrix/protocol.h>

namespace kx {

constexpr DWORD kHeaderBytes = 12;  // {WireIface, method, objectId}
constexpr DWORD kLeadBytes = 4;     // the reply's hr, or the value some exchanges put there
constexpr DWORD kStackRecordLimit = 4096;

// Who a request is addressed to.
struct Target {
    HANDLE device;
    KxWireIface iface;
    DWORD objectId;
};

namespace detail {

// A record's buffer: on the stack when its length is a constant of the method, else allocated.
template <bool OnStack, DWORD Length>
class RecordBuffer {
  public:
    explicit RecordBuffer(ULONGLONG) {}
    BYTE* data() { return data_; }
    explicit operator bool() const { return true; }

  private:
    BYTE data_[Length];
};

template <DWORD Length>
class RecordBuffer<false, Length> {
  public:
    explicit RecordBuffer(ULONGLONG length) : buffer_(SIZE_T(length), GMEM_FIXED) {}
    BYTE* data() { return buffer_.data(); }
    explicit operator bool() const { return bool(buffer_); }

  private:
    GlobalBuffer buffer_;
};

template <class... Fields>
struct RecordShape {
    static constexpr bool kFixedRequest = (Fields::kFixedRequest && ...);
    static constexpr bool kFixedReply = (Fields::kFixedReply && ...);
    static constexpr DWORD kRequestBytes = kHeaderBytes + (Fields::kRequestBytes + ... + 0);
    static constexpr DWORD kReplyBytes = kLeadBytes + (Fields::kReplyBytes + ... + 0);
    static constexpr bool kRequestOnStack = kFixedRequest && kRequestBytes <= kStackRecordLimit;
    static constexpr bool kReplyOnStack = kFixedReply && kReplyBytes <= kStackRecordLimit;
    using Request = RecordBuffer<kRequestOnStack, kRequestOnStack ? kRequestBytes : 1>;
    using Reply = RecordBuffer<kReplyOnStack, kReplyOnStack ? kReplyBytes : 1>;
};

}  // namespace detail

// Makes the exchange and, when the device call succeeded, stores the reply's leading u32 in
// *lead and hands the rest to the fields. Returns S_OK, the device call's failure, or the
// refusal of the arguments: E_POINTER for a null pointer, E_INVALIDARG for a record longer than
// a u32 can count, E_OUTOFMEMORY; nothing is sent after a refusal. E_UNEXPECTED means a field
// that does not keep to its own length, which no exchange can survive.
template <class... Fields>
HRESULT Transact(const Target& target, DWORD method, DWORD* lead, const Fields&... fields) {
    using Shape = detail::RecordShape<Fields...>;
    if (!(fields.Valid() && ...)) return E_POINTER;
    const ULONGLONG requestBytes = kHeaderBytes + (fields.RequestBytes() + ... + 0ULL);
    const ULONGLONG replyBytes = kLeadBytes + (fields.ReplyBytes() + ... + 0ULL);
    if (requestBytes > MAXDWORD || replyBytes > MAXDWORD) return E_INVALIDARG;

    typename Shape::Request request(requestBytes);
    typename Shape::Reply reply(replyBytes);
    if (!request || !reply) return E_OUTOFMEMORY;

    WireWriter writer(request.data(), DWORD(requestBytes));
    writer.U32(static_cast<DWORD>(target.iface));
    writer.U32(method);
    writer.U32(target.objectId);
    (fields.Put(writer), ...);
    // A field that wrote past its own length, or left a byte as the buffer had it.
    if (writer.overrun() || writer.remaining() != 0) return E_UNEXPECTED;

    DWORD written;
    HRESULT device = Exchange(target.device, request.data(), DWORD(requestBytes), reply.data(),
                              DWORD(replyBytes), &written);
    if (FAILED(device)) return device;

    WireReader reader(reply.data(), DWORD(replyBytes), written);
    *lead = reader.U32();
    (fields.Take(reader), ...);
    return reader.overrun() ? E_UNEXPECTED : S_OK;
}

// The usual exchange: the reply leads with the method's HRESULT, which is returned.
template <class... Fields>
HRESULT Call(const Target& target, DWORD method, const Fields&... fields) {
    DWORD hr = 0;
    HRESULT result = Transact(target, method, &hr, fields...);
    return FAILED(result) ? result : static_cast<HRESULT>(hr);
}

}  // namespace kx
