// Methods that yield an interface, one case each: the request, the refusal of a null output,
// object id 0, a failure hr and a failed device call (all leave the output null and the table
// as it was), a new proxy of the yielded IID, the same proxy again for the same id, and a
// proxy without a device.
#pragma once

#include <functional>
#include <string>

#include "proxy/interface_table.h"
#include "support/device_loss.h"
#include "support/proxy_fixture.h"
#include "support/wire_bytes.h"

namespace kxtest {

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
    const DWORD tableBefore = kx::ProxyCount();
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
    EXPECT_EQ(tableBefore, kx::ProxyCount());

    out = kStalePointer;
    device.Push(Answer::Fail(kDeviceError));
    EXPECT_EQ(HRESULT_FROM_WIN32(kDeviceError), c.call(proxy, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(tableBefore, kx::ProxyCount());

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
    EXPECT_EQ(tableBefore, kx::ProxyCount());
}

// Every yield of the table on a fresh proxy of iid, then again once its device is gone.
template <class I, class Proxy>
void RunYieldTable(ScriptedDevice& device, REFIID iid, DWORD objectId,
                   const std::vector<YieldCase<I>>& table) {
    void* made = nullptr;
    ASSERT_EQ(S_OK, kx::CreateProxyForObject(INVALID_HANDLE_VALUE, objectId, iid, &made));
    I* proxy = static_cast<I*>(made);
    for (const YieldCase<I>& c : table) CheckYieldCase(device, proxy, objectId, c);
    LoseDevice(static_cast<Proxy*>(proxy));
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

}  // namespace kxtest
