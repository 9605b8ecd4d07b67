/*
 * Drives the IUnknown calls of proxies against a scripted device and checks the bytes sent, the
 * local result and the proxy table. QueryInterface, AddRef and Release travel as methods 0, 1 and
 * 2, each request ending with the type code of the object's own IID. The driver decides what
 * QueryInterface yields, but a proxy's lifetime follows its local refCount alone. Replies are
 * pushed before the call that uses them, and ClearLog makes log[0] the call under test.
 */
#include "core_fixture.h"

#include "proxy/interface_table.h"
#include "proxy/proxy_factory.h"
#include "proxy/remote_unknown.h"
#include "proxy/unknown_proxy.h"

using namespace kx;
using namespace kxtest;

namespace {

class RemoteUnknownTest : public CoreTest {
  protected:
    IUnknown* MakeProxy(DWORD objectId) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, CreateProxyForObject(INVALID_HANDLE_VALUE, objectId, IID_IUnknown, &out));
        return static_cast<IUnknown*>(out);
    }
    // The cast holds only for proxies made for IID_IUnknown, such as those from MakeProxy.
    static LONG CountOf(IUnknown* proxy) { return static_cast<CUnknownProxy*>(proxy)->refCount; }
};

TEST_F(RemoteUnknownTest, TypeCodesFollowTheInterfaceTable) {
    const IID* byCode[] = {&IID_IUnknown,         &IID_IDrvAdapterMgr, &IID_IDrvDevice,
                           &IID_IDrvProfile,      &IID_IDrvBMixer,     &IID_IDrvBMixerLine,
                           &IID_ICallbackManager, &IID_IDrvChannelMgr, &IID_IDrvChannel,
                           &IID_IDrvCorvel,       &IID_IDrvRemote,     &IID_IDrvFeatureSet,
                           &IID_IDrvUnitMgr,      &IID_IDrvUnit};
    for (DWORD code = 0; code < 14; ++code) EXPECT_EQ(code, TypeCodeFromIid(*byCode[code]));
    // 14 is one past the last valid code, 13, and marks an IID the table does not hold.
    EXPECT_EQ(14u, TypeCodeFromIid(IID_IClassFactory));
    EXPECT_EQ(14u, TypeCodeFromIid(IID_ICallbackManagerKeepAlive));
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
    IUnknown* proxy = MakeProxy(0x10);
    device.ClearLog();
    // The driver claims a count of 7, yet AddRef must return the local 2.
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
    IUnknown* proxy = MakeProxy(0x10);
    EXPECT_EQ(1u, TheProxyTable().count());
    device.ClearLog();
    // Taken after creation, so only the close made by the final Release is counted.
    size_t closesBefore = device.Closes();
    EXPECT_EQ(0u, proxy->Release());
    ASSERT_EQ(1u, device.ExchangeCount());
    EXPECT_EQ(2u, device.Exchanges()[0].Method());
    EXPECT_EQ(closesBefore + 1, device.Closes());
    EXPECT_EQ(nullptr, FindProxyEntry(0x10));
}

TEST_F(RemoteUnknownTest, QueryInterfaceGoesToTheDriverEvenForIUnknown) {
    IUnknown* proxy = MakeProxy(0x10);
    device.PushReply(Bytes().U32(S_OK).U32(0x20).U32(0));  // a new id, a new CUnknownProxy
    IUnknown* other = reinterpret_cast<IUnknown*>(0xDEADBEEF);
    EXPECT_EQ(S_OK, proxy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other)));
    ASSERT_NE(nullptr, other);
    EXPECT_NE(proxy, other);
    // The new proxy starts with a count of its own, so both proxies need a Release.
    EXPECT_EQ(1, CountOf(other));
    EXPECT_EQ(0u, other->Release());
    EXPECT_EQ(0u, proxy->Release());
}

TEST_F(RemoteUnknownTest, QueryInterfaceFailures) {
    IUnknown* proxy = MakeProxy(0x10);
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
    // The refusing reply also carries id 0x30, which must be ignored; the second reply reports
    // success with id 0, which is not accepted as an object and becomes E_INVALIDARG.
    for (const Case& c : cases) {
        device.Push(c.answer);
        void* out = reinterpret_cast<void*>(0xDEADBEEF);
        EXPECT_EQ(c.expected, proxy->QueryInterface(*c.riid, &out)) << c.what;
        EXPECT_EQ(nullptr, out) << c.what;
    }
    // Just the proxy from MakeProxy is registered: none of the four failures left an entry behind.
    EXPECT_EQ(1u, TheProxyTable().count());
    EXPECT_EQ(0u, proxy->Release());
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
