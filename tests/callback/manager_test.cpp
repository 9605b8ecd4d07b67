// The manager object: how it is found or made, its counts, the keep-alive interface, Start
// and Stop, and the automatic stop in Release.
#include "manager_fixture.h"
#include <kestrix/com_ref.h>

#include "proxy/proxy_factory.h"
#include "proxy/proxy_table.h"

namespace kxtest {
using kestrix::ComRef;

namespace {

using kx::CallbackManagerInstance;

// Builds the expected count message: the tests pass method 1 for an AddRef and 2 for a Release.
// The object id is the one the query returned, 0x00561234, not the learnt 0x1234.
std::vector<BYTE> RemoteRequest(DWORD method, DWORD objectId) {
    return Bytes().Header(kRemote, method, objectId).U32(6);  // InterfaceType of the manager
}

// Both words after the IID are 0 when GetCallbackManager sends the query. A QueryInterface on an
// existing manager ends in 6 instead, so OtherIidsGoToTheDriver spells out its own bytes.
std::vector<BYTE> QueryRequest(DWORD objectId) {
    return Bytes().Header(kRemote, 0, objectId).Iid(IID_ICallbackManager).U32(0).U32(0);
}

TEST_F(ManagerTest, FirstGetLearnsTheLow16BitsAndBuildsTheManagerOnThem) {
    ComRef<ICallbackManager> manager(NewManager());
    ASSERT_NE(nullptr, manager);
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(log[0].request, QueryRequest(kLookupObjectId)) << Hex(log[0].request);
    EXPECT_EQ(12u, log[0].replyLength);
    EXPECT_EQ(log[1].request, QueryRequest(kManagerId)) << Hex(log[1].request);
    EXPECT_EQ(kx::CallbackManagerId, kManagerId);
    EXPECT_EQ(CallbackManagerInstance, ProxyOf(manager));
    EXPECT_EQ(kManagerObjectId, ProxyOf(manager)->objectId());
    EXPECT_EQ(1, ProxyOf(manager)->references());
    EXPECT_EQ(1u, device_.OpenHandles());  // the temporary handles are closed again

    ForgetExchanges();
    EXPECT_EQ(0u, manager.reset());
    std::vector<Exchange> release = device_.Exchanges();
    ASSERT_EQ(1u, release.size());
    EXPECT_EQ(release[0].request, RemoteRequest(2, kManagerObjectId));
}

TEST_F(ManagerTest, LiveInstanceIsHandedOutAgainWithAWireAddRefAndNoLookup) {
    ComRef<ICallbackManager> first(NewManager());
    ForgetExchanges();
    ComRef<ICallbackManager> second(NewManager());
    EXPECT_EQ(second, first);
    EXPECT_EQ(2, ProxyOf(first)->references());
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(log[0].request, RemoteRequest(1, kManagerObjectId));
    EXPECT_EQ(1u, second.reset());
    EXPECT_EQ(0u, first.reset());
}

TEST_F(ManagerTest, AfterDestructionTheCachedIdBuildsANewManagerWithoutLookup) {
    NewManager()->Release();
    ASSERT_EQ(nullptr, CallbackManagerInstance);
    ForgetExchanges();
    ComRef<ICallbackManager> again(NewManager());
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(log[0].request, QueryRequest(kManagerId));
    again.reset();
}

TEST_F(ManagerTest, FailedLookupLeavesTheIdUnlearntAndYieldsNull) {
    struct Case {
        std::vector<BYTE> reply;
        HRESULT expected;
    } cases[] = {
        {Bytes().U32(DWORD(E_ACCESSDENIED)).U32(kLookupAnswer).U32(0), E_ACCESSDENIED},
        {Bytes().U32(0).U32(0).U32(0), E_FAIL},  // an id of 0
    };
    for (const Case& c : cases) {
        device_.PushReply(c.reply);
        ICallbackManager* manager = reinterpret_cast<ICallbackManager*>(0xDEADBEEF);
        EXPECT_EQ(kx::GetCallbackManager(&manager), c.expected);
        EXPECT_EQ(nullptr, manager);
        EXPECT_EQ(kx::CallbackManagerId, kx::kUnknownManagerId);
        EXPECT_EQ(nullptr, CallbackManagerInstance);
    }
}

TEST_F(ManagerTest, FailedDeviceCallInTheLookupIsAFailure) {
    device_.Push(Answer::Fail(ERROR_GEN_FAILURE));
    ICallbackManager* manager = reinterpret_cast<ICallbackManager*>(0xDEADBEEF);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), kx::GetCallbackManager(&manager));
    EXPECT_EQ(nullptr, manager);
    EXPECT_EQ(kx::CallbackManagerId, kx::kUnknownManagerId);
}

TEST_F(ManagerTest, KeepAliveIsTheSecondWordAndAnsweredWithOnlyTheWireAddRef) {
    ComRef<ICallbackManager> manager(NewManager());
    ForgetExchanges();
    ICallbackManagerKeepAlive* keepAlive = nullptr;
    ASSERT_EQ(S_OK, manager->QueryInterface(IID_ICallbackManagerKeepAlive,
                                            reinterpret_cast<void**>(&keepAlive)));
    EXPECT_NE(static_cast<void*>(keepAlive), static_cast<void*>(manager));
    EXPECT_EQ(static_cast<void*>(keepAlive), reinterpret_cast<void**>(manager.get()) + 1);
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(log[0].request, RemoteRequest(1, kManagerObjectId));
    EXPECT_EQ(2, ProxyOf(manager)->references());
    // Its IUnknown runs the manager's.
    EXPECT_EQ(3u, keepAlive->AddRef());
    EXPECT_EQ(2u, keepAlive->Release());
    EXPECT_EQ(1u, keepAlive->Release());
    manager.reset();
}

TEST_F(ManagerTest, KeepAliveHoldsTheObjectUntilCleared) {
    ICallbackManager* manager = NewManager();
    ICallbackManagerKeepAlive* keepAlive = nullptr;
    manager->QueryInterface(IID_ICallbackManagerKeepAlive, reinterpret_cast<void**>(&keepAlive));
    EXPECT_EQ(S_OK, keepAlive->SetKeepAlive());
    EXPECT_EQ(1u, keepAlive->Release());
    EXPECT_EQ(0xBEEFu, manager->Release());
    EXPECT_EQ(1, ProxyOf(manager)->references());
    EXPECT_EQ(CallbackManagerInstance, ProxyOf(manager));
    EXPECT_EQ(kManagerObjectId, kx::ObjectIdFromProxy(manager));

    EXPECT_EQ(S_OK, keepAlive->ClearKeepAlive());
    EXPECT_EQ(0u, manager->Release());
    EXPECT_EQ(nullptr, CallbackManagerInstance);
    EXPECT_EQ(0u, kx::ObjectIdFromProxy(manager));
}

TEST_F(ManagerTest, OtherIidsGoToTheDriver) {
    ComRef<ICallbackManager> manager(NewManager());
    ForgetExchanges();
    IUnknown* unknown = nullptr;
    // The driver answers with the manager's own id: the same proxy, one count higher.
    EXPECT_EQ(S_OK, manager->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(manager));
    EXPECT_EQ(2, ProxyOf(manager)->references());
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(
        log[0].request,
        Bytes().Header(kRemote, 0, kManagerObjectId).Iid(IID_IUnknown).U32(0).U32(6).vector());
    unknown->Release();
    manager.reset();
}

TEST_F(ManagerTest, WireReleaseAnsweredWithZeroDoesNotDestroy) {
    ICallbackManager* manager = NewManager();
    manager->AddRef();
    device_.PushReply(Bytes().U32(0).U32(0));
    EXPECT_EQ(1u, manager->Release());
    EXPECT_EQ(CallbackManagerInstance, ProxyOf(manager));
    manager->Release();
}

TEST_F(ManagerTest, SlotsThreeToSixFailAndSendNothing) {
    ComRef<ICallbackManager> manager(NewManager());
    ForgetExchanges();
    EXPECT_EQ(E_FAIL, manager->Slot3(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(E_FAIL, manager->Slot4(1));
    EXPECT_EQ(E_FAIL, manager->Slot5(1, 2, 3, 4, 5));
    EXPECT_EQ(E_FAIL, manager->Slot6(1, 2, 3));
    EXPECT_EQ(0u, device_.ExchangeCount());
    manager.reset();
}

TEST_F(ManagerTest, StartSendsOnceAndStopWaitsForTheWorkerAndClosesItsHandle) {
    ComRef<ICallbackManager> manager(NewManager());
    EXPECT_EQ(S_OK, manager->Stop());  // not started: nothing sent
    EXPECT_TRUE(WireExchanges().empty());

    EXPECT_EQ(S_OK, manager->Start());
    EXPECT_EQ(S_OK, manager->Start());
    EXPECT_EQ(kx::StartedManagerCount, 1);
    HANDLE thread = ProxyOf(manager)->workerHandle();
    ASSERT_NE(nullptr, thread);
    feed_.AwaitFetches(1);  // the worker's first fetch is held
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 0));
    EXPECT_EQ(2u, device_.OpenHandles());  // the proxy's and the worker's own

    EXPECT_EQ(S_OK, manager->Stop());
    // Stop returned only after the worker had closed its handle and ended; its thread handle
    // is closed.
    EXPECT_EQ(1u, device_.OpenHandles());
    EXPECT_EQ(nullptr, ProxyOf(manager)->workerHandle());
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(thread, 0));
    EXPECT_EQ(kx::StartedManagerCount, 0);

    std::vector<Exchange> wire = WireExchanges();
    ASSERT_EQ(3u, wire.size());
    EXPECT_EQ(wire[0].request, Bytes().Header(kWire, 5, kManagerObjectId).vector());
    EXPECT_EQ(8u, wire[0].replyLength);
    EXPECT_EQ(3u, wire[1].Method());
    EXPECT_NE(wire[1].handle, wire[0].handle);  // the fetch runs on the worker's own handle
    EXPECT_EQ(wire[2].request, Bytes().Header(kWire, 4, kManagerObjectId).vector());
    EXPECT_EQ(8u, wire[2].replyLength);
    manager.reset();
}

TEST_F(ManagerTest, FailedStartMessageStartsNothing) {
    ComRef<ICallbackManager> manager(NewManager());
    device_.PushReply(Bytes().U32(DWORD(E_ACCESSDENIED)).U32(0));
    EXPECT_EQ(E_ACCESSDENIED, manager->Start());
    EXPECT_EQ(false, ProxyOf(manager)->started());
    EXPECT_EQ(nullptr, ProxyOf(manager)->workerHandle());
    EXPECT_EQ(kx::StartedManagerCount, 0);
    manager.reset();
}

TEST_F(ManagerTest, ReleaseFromTwoOnTheOnlyStartedManagerStopsItBeforeTheWireRelease) {
    ICallbackManager* manager = NewManager();
    NewManager();  // the count is 2: the module's and a user's
    manager->Start();
    feed_.AwaitFetches(1);
    ForgetExchanges();
    EXPECT_EQ(1u, manager->Release());
    EXPECT_EQ(false, ProxyOf(manager)->started());
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].request, Bytes().Header(kWire, 4, kManagerObjectId).vector());
    EXPECT_EQ(log.back().request, RemoteRequest(2, kManagerObjectId));
    manager->Release();
}

TEST_F(ManagerTest, ReleaseFromTwoWithTwoStartedManagersDoesNotStop) {
    ICallbackManager* manager = NewManager();
    NewManager();
    void* other = nullptr;
    ASSERT_EQ(S_OK,
              kx::CreateProxyForObject(INVALID_HANDLE_VALUE, 0x7777, IID_ICallbackManager, &other));
    ComRef<ICallbackManager> second(static_cast<ICallbackManager*>(other));
    manager->Start();
    second->Start();
    EXPECT_EQ(kx::StartedManagerCount, 2);
    feed_.AwaitFetches(2);
    ForgetExchanges();
    EXPECT_EQ(1u, manager->Release());
    EXPECT_EQ(true, ProxyOf(manager)->started());
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(log[0].request, RemoteRequest(2, kManagerObjectId));

    EXPECT_EQ(0u, second.reset());  // destruction stops it first
    EXPECT_EQ(CallbackManagerInstance, ProxyOf(manager));
    EXPECT_EQ(0u, manager->Release());
}

TEST_F(ManagerTest, ManagerWithoutDeviceNeverReachesTheClient) {
    device_.RefuseOpens(true);
    void* made = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_EQ(E_FAIL,
              kx::CreateProxyForObject(INVALID_HANDLE_VALUE, 0x7777, IID_ICallbackManager, &made));
    EXPECT_EQ(nullptr, made);
    EXPECT_EQ(nullptr, kx::FindProxyEntry(0x7777));
}

}  // namespace
}  // namespace kxtest
