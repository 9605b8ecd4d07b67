#include "support/proxy_fixture.h"

#include <cstdio>
#include <kestrix/com_ref.h>

#include "proxy/interface_table.h"
#include "proxy/proxy_factory.h"
#include "proxy/remote_unknown.h"
#include "proxy/unknown_proxy.h"

using namespace kx;
using namespace kxtest;

using kestrix::ComRef;

namespace {

class RemoteUnknownTest : public ProxyTest {
  protected:
    static LONG CountOf(IUnknown* proxy) { return static_cast<CUnknownProxy*>(proxy)->refCount; }
};

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", as IIDs are written.
IID IidOf(const char* text) {
    unsigned v[11];
    EXPECT_EQ(11, sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &v[0], &v[1], &v[2], &v[3],
                         &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]));
    return IID{v[0],
               WORD(v[1]),
               WORD(v[2]),
               {BYTE(v[3]), BYTE(v[4]), BYTE(v[5]), BYTE(v[6]), BYTE(v[7]), BYTE(v[8]), BYTE(v[9]),
                BYTE(v[10])}};
}

TEST_F(RemoteUnknownTest, EachInterfaceHasItsTypeCode) {
    const struct {
        const char* iid;
        DWORD code;
    } cases[] = {
        {"00000000-0000-0000-C000-000000000046", 0},
        {"7D041CC1-705C-11D3-82D2-0050DA0D96CA", 1},
        {"FE45E141-70F4-11D3-82D2-0050DA0D96CA", 2},
        {"3FCEC1A1-7667-11D3-82D2-0050DA0D96CA", 3},
        {"B25DD750-7C19-11D3-868C-0000E84E5B10", 4},
        {"B25DD751-7C19-11D3-868C-0000E84E5B10", 5},
        {"4BB1ED02-5D34-11D2-B612-006097D1FC31", 6},
        {"18148141-A722-11D3-82D2-0050DA0D96CA", 7},
        {"18148142-A722-11D3-82D2-0050DA0D96CA", 8},
        {"FB92DC20-B314-11D3-A66E-00A0C98E7B97", 9},
        {"2F3F8B80-0AE1-11D4-917B-00902744961F", 10},
        {"990BECA1-CDD5-11D3-82D2-0050DA0D96CA", 11},
        {"CBC32381-0989-11D4-98F8-CFB4FCFFF857", 12},
        {"CBC32380-0989-11D4-98F8-CFB4FCFFF857", 13},
        // no interface of the driver: the keep-alive interface and a foreign one
        {"CEC25AE1-4A3A-11D5-82D5-0050DA0D96CA", 14},
        {"00000001-0000-0000-C000-000000000046", 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iid);
        EXPECT_EQ(c.code, TypeCodeFromIid(IidOf(c.iid)));
    }
}

TEST_F(RemoteUnknownTest, QueryObjectIdSendsTheRequestedIidAndOwnTypeCode) {
    device.PushReply(Bytes().U32(S_OK).U32(0x77).U32(0xFFFFFFFF));
    ScopedDevice handle;
    DWORD id = 0;
    EXPECT_EQ(S_OK, RemoteQueryObjectId(handle.get(), 0x42, IID_IDrvDevice, IID_IDrvBMixer, &id));
    EXPECT_EQ(0x77u, id);
    auto log = device.Exchanges();
    ASSERT_EQ(1u, log.size());
    // The two IIDs play different parts: the requested IID_IDrvBMixer travels whole, while the
    // object's own IID_IDrvDevice goes only as a type code. The request is 12 + 16 + 4 + 4 = 36
    // bytes.
    EXPECT_EQ(Bytes().Header(3, 0, 0x42).Iid(IID_IDrvBMixer).U32(0).U32(KxTypeDevice).vector(),
              log[0].request);
    EXPECT_EQ(12u, log[0].replyLength);
}

TEST_F(RemoteUnknownTest, NothingIsSentForAnOwnIidOutsideTheTable) {
    ScopedDevice handle;
    // Starts nonzero so that the 0 below proves the failing call cleared it.
    DWORD id = 5;
    EXPECT_EQ(E_FAIL, RemoteQueryObjectId(handle.get(), 1, IID_IClassFactory, IID_IUnknown, &id));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(0u, RemoteAddRef(handle.get(), 1, IID_IClassFactory));
    EXPECT_EQ(0u, RemoteRelease(handle.get(), 1, IID_IClassFactory));
    EXPECT_EQ(0u, device.ExchangeCount());
}

TEST_F(RemoteUnknownTest, AddRefAndReleaseCountLocallyWhateverTheDriverAnswers) {
    IUnknown* proxy = Make<IUnknown>(0x10, IID_IUnknown);
    device.ClearLog();
    device.PushReply(Bytes().U32(7).U32(0));
    EXPECT_EQ(2u, proxy->AddRef());
    device.PushReply(Bytes().U32(0).U32(0));  // the driver's 0 does not end the proxy
    EXPECT_EQ(1u, proxy->Release());
    auto log = device.Exchanges();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(Bytes().Header(3, 1, 0x10).U32(KxTypeUnknown).vector(), log[0].request);
    EXPECT_EQ(Bytes().Header(3, 2, 0x10).U32(KxTypeUnknown).vector(), log[1].request);
    EXPECT_EQ(8u, log[0].replyLength);
    EXPECT_EQ(8u, log[1].replyLength);
    EXPECT_EQ(0u, proxy->Release());
}

TEST_F(RemoteUnknownTest, FinalReleaseSendsOneReleaseUnregistersAndClosesTheHandle) {
    ComRef<IUnknown> proxy(Make<IUnknown>(0x10, IID_IUnknown));
    EXPECT_EQ(1u, ProxyCount());
    device.ClearLog();
    size_t closesBefore = device.Closes();
    EXPECT_EQ(0u, proxy.reset());
    ASSERT_EQ(1u, device.ExchangeCount());
    EXPECT_EQ(2u, device.Exchanges()[0].Method());
    EXPECT_EQ(closesBefore + 1, device.Closes());
    EXPECT_EQ(nullptr, FindProxyEntry(0x10));
}

TEST_F(RemoteUnknownTest, QueryInterfaceGoesToTheDriverEvenForIUnknown) {
    ComRef<IUnknown> proxy(Make<IUnknown>(0x10, IID_IUnknown));
    device.PushReply(Bytes().U32(S_OK).U32(0x20).U32(0));  // a new id, a new CUnknownProxy
    IUnknown* other = reinterpret_cast<IUnknown*>(0xDEADBEEF);
    EXPECT_EQ(S_OK, proxy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other)));
    ASSERT_NE(nullptr, other);
    EXPECT_NE(proxy, other);
    EXPECT_EQ(1, CountOf(other));
    EXPECT_EQ(0u, other->Release());
    EXPECT_EQ(0u, proxy.reset());
}

TEST_F(RemoteUnknownTest, QueryInterfaceFailures) {
    ComRef<IUnknown> proxy(Make<IUnknown>(0x10, IID_IUnknown));
    struct Case {
        const char* what;
        Answer answer;
        const IID* riid;
        HRESULT expected;
    } cases[] = {
        {"driver refuses", Answer::Reply(Bytes().U32(E_NOINTERFACE).U32(0x30)), &IID_IDrvUnit,
         E_NOINTERFACE},
        {"object id 0", Answer::Reply(Bytes().U32(S_OK).U32(0)), &IID_IDrvUnit, E_INVALIDARG},
        {"failed exchange", Answer::Fail(ERROR_GEN_FAILURE), &IID_IDrvUnit,
         HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)},
        {"new id, IID without a proxy class", Answer::Reply(Bytes().U32(S_OK).U32(0x31)),
         &IID_IClassFactory, E_FAIL},
    };
    for (const Case& c : cases) {
        device.Push(c.answer);
        void* out = reinterpret_cast<void*>(0xDEADBEEF);
        EXPECT_EQ(c.expected, proxy->QueryInterface(*c.riid, &out)) << c.what;
        EXPECT_EQ(nullptr, out) << c.what;
    }
    EXPECT_EQ(1u, ProxyCount());
    EXPECT_EQ(0u, proxy.reset());
}

TEST_F(RemoteUnknownTest, ProxyWhoseInitFailsLeavesNoEntry) {
    // Creating a proxy opens a device handle, so a refused open makes the creation fail, and out
    // must still be cleared.
    device.RefuseOpens(true);
    void* out = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_EQ(E_FAIL, CreateProxyForObject(INVALID_HANDLE_VALUE, 0x10, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, device.ExchangeCount());  // destroyed without any remote message
}

}  // namespace
