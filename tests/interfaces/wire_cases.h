// Table-driven checks of interface methods against the scripted device. A wire case is one
// call of a method with the caller's memory in a guarded arena: the request it must send, the
// reply length it must offer, and which reply bytes it must copy to which caller bytes. Each
// case runs against a full reply, a reply with a negative hr, a reply of the hr alone (the
// rest reads as zero), a failed device call, and a proxy without a device; the whole arena is
// compared afterwards, so a byte written outside the outputs fails the case.
#pragma once

#include <functional>
#include <string>

#include "interface_fixture.h"
#include "proxy/interface_type.h"
#include "transport/driver_device.h"

namespace kxtest {

struct CopyBack {
    size_t arenaOffset;
    DWORD replyOffset;
    DWORD length;
};

template <class I>
struct WireCase {
    const char* name;
    std::function<void(Arena&)> prepare;  // the caller's inputs; may be empty
    std::function<HRESULT(I*, Arena&)> call;
    std::function<Bytes(Arena&, DWORD objectId)> request;  // built before the call
    DWORD replyLength;
    std::vector<CopyBack> copies;
    int allocations = 0;  // GlobalAlloc calls per call: 0 for fixed-length records
};

// A method that yields an interface into the caller's variable.
template <class I>
struct YieldCase {
    const char* name;
    std::function<HRESULT(I*, void** out)> call;
    std::function<Bytes(void** out, DWORD objectId)> request;
    DWORD replyLength;
    DWORD idOffset;     // where the reply carries the object id
    const IID* yields;  // the IID the new proxy must serve
};

inline void ExpectSameMemory(const std::vector<BYTE>& expected, const std::vector<BYTE>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            ADD_FAILURE() << "caller byte " << i << " is " << int(actual[i]) << ", expected "
                          << int(expected[i]);
            return;
        }
    }
}

enum class ReplyKind { kFull, kNegativeHr, kHrOnly, kDeviceFails };

inline const char* NameOf(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::kFull:
            return "full reply";
        case ReplyKind::kNegativeHr:
            return "negative hr";
        case ReplyKind::kHrOnly:
            return "hr only";
        default:
            return "device call fails";
    }
}

template <class I>
void CheckWireCase(ScriptedDevice& device, I* proxy, DWORD objectId, const WireCase<I>& c,
                   ReplyKind kind) {
    SCOPED_TRACE(std::string(c.name) + ", " + NameOf(kind));
    Arena arena;
    if (c.prepare) c.prepare(arena);
    const std::vector<BYTE> expectedRequest = c.request(arena, objectId);
    std::vector<BYTE> expectedMemory = arena.bytes();

    HRESULT expectedHr = kDriverFailure;
    std::vector<BYTE> reply;
    switch (kind) {
        case ReplyKind::kFull:
            expectedHr = S_OK;
            reply = PatternReply(S_OK, c.replyLength);
            break;
        case ReplyKind::kNegativeHr:
            reply = PatternReply(kDriverFailure, c.replyLength);
            break;
        case ReplyKind::kHrOnly:
            reply = PatternReply(kDriverFailure, 4);
            break;
        case ReplyKind::kDeviceFails:
            expectedHr = HRESULT_FROM_WIN32(kDeviceError);
            break;
    }
    if (kind == ReplyKind::kDeviceFails) {
        device.Push(Answer::Fail(kDeviceError));
    } else {
        device.PushReply(reply);
        for (const CopyBack& copy : c.copies) {
            for (DWORD i = 0; i < copy.length; ++i) {
                DWORD at = copy.replyOffset + i;
                expectedMemory[copy.arenaOffset + i] = at < reply.size() ? reply[at] : 0;
            }
        }
    }

    device.ClearLog();
    const SIZE_T blocksBefore = KxGlobalBlocksInUse();
    HRESULT hr;
    {
        AllocWatch watch;
        hr = c.call(proxy, arena);
        EXPECT_EQ(c.allocations, watch.calls());
    }
    EXPECT_EQ(blocksBefore, KxGlobalBlocksInUse());
    EXPECT_EQ(expectedHr, hr);
    auto log = device.Exchanges();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(kx::IOCTL_PROXY_CALL, log[0].code);
    EXPECT_EQ(Hex(expectedRequest), Hex(log[0].request));
    EXPECT_EQ(c.replyLength, log[0].replyLength);
    ExpectSameMemory(expectedMemory, arena.bytes());
}

template <class I>
void CheckWithoutDevice(ScriptedDevice& device, I* proxy, const WireCase<I>& c) {
    SCOPED_TRACE(std::string(c.name) + ", no device");
    Arena arena;
    if (c.prepare) c.prepare(arena);
    const std::vector<BYTE> before = arena.bytes();
    device.ClearLog();
    AllocWatch watch;
    EXPECT_EQ(E_FAIL, c.call(proxy, arena));
    EXPECT_EQ(0, watch.calls());
    EXPECT_EQ(0u, device.ExchangeCount());
    ExpectSameMemory(before, arena.bytes());
}

// Every case of the table on a fresh proxy of iid, then again once its device is gone.
template <class I, class Proxy>
void RunWireTable(ScriptedDevice& device, REFIID iid, DWORD objectId,
                  const std::vector<WireCase<I>>& table) {
    void* out = nullptr;
    ASSERT_EQ(S_OK, kx::CreateProxyForObject(INVALID_HANDLE_VALUE, objectId, iid, &out));
    I* proxy = static_cast<I*>(out);
    for (const WireCase<I>& c : table) {
        for (ReplyKind kind : {ReplyKind::kFull, ReplyKind::kNegativeHr, ReplyKind::kHrOnly,
                               ReplyKind::kDeviceFails}) {
            CheckWireCase(device, proxy, objectId, c, kind);
        }
    }
    DropDevice(static_cast<Proxy*>(proxy));
    for (const WireCase<I>& c : table) CheckWithoutDevice(device, proxy, c);
    EXPECT_EQ(0u, proxy->Release());
}

inline std::vector<BYTE> YieldReply(HRESULT hr, DWORD length, DWORD idOffset, DWORD id) {
    std::vector<BYTE> reply(length, 0);
    for (DWORD i = 0; i < 4; ++i) {
        reply[i] = BYTE(DWORD(hr) >> (8 * i));
        reply[idOffset + i] = BYTE(id >> (8 * i));
    }
    return reply;
}

inline LONG CountOf(DWORD objectId) {
    kx::ProxyEntry* entry = kx::FindProxyEntry(objectId);
    return entry ? *entry->refCount : -1;
}

template <class I>
void CheckYieldCase(ScriptedDevice& device, I* proxy, DWORD objectId, const YieldCase<I>& c) {
    SCOPED_TRACE(c.name);
    const DWORD tableBefore = kx::TheProxyTable().count();
    const DWORD newId = objectId + 0x100;
    void* out = kStalePointer;

    device.ClearLog();
    EXPECT_EQ(E_POINTER, c.call(proxy, nullptr));
    EXPECT_EQ(0u, device.ExchangeCount());

    // Object id 0 in a success reply: no object. The request is checked here.
    device.PushReply(YieldReply(S_OK, c.replyLength, c.idOffset, 0));
    EXPECT_EQ(E_INVALIDARG, c.call(proxy, &out));
    EXPECT_EQ(nullptr, out);
    auto log = device.Exchanges();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(Hex(c.request(&out, objectId)), Hex(log[0].request));
    EXPECT_EQ(c.replyLength, log[0].replyLength);

    out = kStalePointer;
    device.PushReply(YieldReply(kDriverFailure, c.replyLength, c.idOffset, newId));
    EXPECT_EQ(kDriverFailure, c.call(proxy, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(tableBefore, kx::TheProxyTable().count());

    out = kStalePointer;
    device.Push(Answer::Fail(kDeviceError));
    EXPECT_EQ(HRESULT_FROM_WIN32(kDeviceError), c.call(proxy, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(tableBefore, kx::TheProxyTable().count());

    // A new id gives a new proxy of the yielded interface; the same id again gives it again,
    // its count raised, unless it is a plain IUnknown, which is never handed out twice.
    device.PushReply(YieldReply(S_OK, c.replyLength, c.idOffset, newId));
    ASSERT_EQ(S_OK, c.call(proxy, &out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(newId, kx::ObjectIdFromProxy(out));
    ASSERT_NE(nullptr, kx::FindProxyEntry(newId));
    EXPECT_EQ(kx::TypeCodeFromIid(*c.yields), kx::FindProxyEntry(newId)->typeCode);
    EXPECT_EQ(1, CountOf(newId));
    void* again = kStalePointer;
    device.ClearLog();
    device.PushReply(YieldReply(S_OK, c.replyLength, c.idOffset, newId));
    EXPECT_EQ(S_OK, c.call(proxy, &again));
    IUnknown* first = static_cast<IUnknown*>(out);
    IUnknown* second = static_cast<IUnknown*>(again);
    if (IsEqualGUID(*c.yields, IID_IUnknown)) {
        EXPECT_NE(first, second);
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(0u, second->Release());
    } else {
        EXPECT_EQ(first, second);
        EXPECT_EQ(2, CountOf(newId));
        EXPECT_EQ(1u, device.ExchangeCount());  // reuse sends nothing of its own
        EXPECT_EQ(1u, first->Release());
    }
    EXPECT_EQ(0u, first->Release());
    EXPECT_EQ(tableBefore, kx::TheProxyTable().count());
}

// Every yield of the table on a fresh proxy of iid, then again once its device is gone.
template <class I, class Proxy>
void RunYieldTable(ScriptedDevice& device, REFIID iid, DWORD objectId,
                   const std::vector<YieldCase<I>>& table) {
    void* made = nullptr;
    ASSERT_EQ(S_OK, kx::CreateProxyForObject(INVALID_HANDLE_VALUE, objectId, iid, &made));
    I* proxy = static_cast<I*>(made);
    for (const YieldCase<I>& c : table) CheckYieldCase(device, proxy, objectId, c);
    DropDevice(static_cast<Proxy*>(proxy));
    for (const YieldCase<I>& c : table) {
        SCOPED_TRACE(std::string(c.name) + ", no device");
        void* out = kStalePointer;
        device.ClearLog();
        EXPECT_EQ(E_FAIL, c.call(proxy, &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(0u, device.ExchangeCount());
    }
    EXPECT_EQ(0u, proxy->Release());
}

// A call refused before anything is allocated or sent.
template <class I>
struct RefusalCase {
    const char* name;
    std::function<HRESULT(I*)> call;
    HRESULT expected;
};

template <class I>
void CheckRefusals(ScriptedDevice& device, I* proxy, const std::vector<RefusalCase<I>>& table) {
    for (const RefusalCase<I>& c : table) {
        SCOPED_TRACE(c.name);
        device.ClearLog();
        AllocWatch watch;
        EXPECT_EQ(c.expected, c.call(proxy));
        EXPECT_EQ(0, watch.calls());
        EXPECT_EQ(0u, device.ExchangeCount());
    }
}

}  // namespace kxtest
