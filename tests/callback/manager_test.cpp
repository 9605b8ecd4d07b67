// The manager object: how it is found or made, its counts, the keep-alive interface, Start
// and Stop, and the automatic stop in Release.
#include "manager_fixture.h"

#include "proxy/proxy_factory.h"
#include "proxy/proxy_table.h"

namespace kxtest {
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

// Two queries in a row: the one on 0xA5A50000 is answered with 0xABCD1234, of which 0x1234 is
// kept, and the one on 0x1234 is answered with 0x00561234, which becomes the proxy's id.
TEST_F(ManagerTest, FirstGetLearnsTheLow16BitsAndBuildsTheManagerOnThem) {
    ICallbackManager* manager = NewManager();
    ASSERT_NE(manager, nullptr);
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request, QueryRequest(kLookupObjectId)) << Hex(log[0].request);
    // Three DWORDs, as scripted in SetUp: the HRESULT, the id and a zero.
    EXPECT_EQ(log[0].replyLength, 12u);
    EXPECT_EQ(log[1].request, QueryRequest(kManagerId)) << Hex(log[1].request);
    EXPECT_EQ(kx::CallbackManagerId, kManagerId);
    EXPECT_EQ(CallbackManagerInstance, ProxyOf(manager));
    EXPECT_EQ(ProxyOf(manager)->objectId(), kManagerObjectId);
    EXPECT_EQ(ProxyOf(manager)->references(), 1);
    EXPECT_EQ(device_.OpenHandles(), 1u);  // the temporary handles are closed again

    ForgetExchanges();
    EXPECT_EQ(manager->Release(), 0u);
    std::vector<Exchange> release = device_.Exchanges();
    ASSERT_EQ(release.size(), 1u);
    // The last Release still tells the driver, and with the id from the second query.
    EXPECT_EQ(release[0].request, RemoteRequest(2, kManagerObjectId));
}

// While CallbackManagerInstance is set, a get costs one AddRef message and raises the local count
// from 1 to 2, so each get needs its own Release.
TEST_F(ManagerTest, LiveInstanceIsHandedOutAgainWithAWireAddRefAndNoLookup) {
    ICallbackManager* first = NewManager();
    ForgetExchanges();
    ICallbackManager* second = NewManager();
    EXPECT_EQ(second, first);
    EXPECT_EQ(ProxyOf(first)->references(), 2);
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request, RemoteRequest(1, kManagerObjectId));
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(first->Release(), 0u);
}

// CallbackManagerId outlives the object and is reset just by SetUp, so the second build skips the
// lookup and sends a single query, straight to 0x1234.
TEST_F(ManagerTest, AfterDestructionTheCachedIdBuildsANewManagerWithoutLookup) {
    NewManager()->Release();
    ASSERT_EQ(CallbackManagerInstance, nullptr);
    ForgetExchanges();
    ICallbackManager* again = NewManager();
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request, QueryRequest(kManagerId));
    again->Release();
}

// The first reply pairs a failing HRESULT with a usable id, which must not be learnt. The second
// succeeds with id 0, which has to become E_FAIL because there is no HRESULT to pass on.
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
        // Starts as a non-null pattern, so the null check below proves that the failure path
        // writes the output.
        ICallbackManager* manager = reinterpret_cast<ICallbackManager*>(0xDEADBEEF);
        EXPECT_EQ(kx::GetCallbackManager(&manager), c.expected);
        EXPECT_EQ(manager, nullptr);
        EXPECT_EQ(kx::CallbackManagerId, kx::kUnknownManagerId);
        EXPECT_EQ(CallbackManagerInstance, nullptr);
    }
}

// Here the device call itself fails, so there is no HRESULT in a reply to read: the Win32 error is
// converted and returned.
TEST_F(ManagerTest, FailedDeviceCallInTheLookupIsAFailure) {
    device_.Push(Answer::Fail(ERROR_GEN_FAILURE));
    ICallbackManager* manager = reinterpret_cast<ICallbackManager*>(0xDEADBEEF);
    EXPECT_EQ(kx::GetCallbackManager(&manager), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(kx::CallbackManagerId, kx::kUnknownManagerId);
}

TEST_F(ManagerTest, KeepAliveIsTheSecondWordAndAnsweredWithOnlyTheWireAddRef) {
    ICallbackManager* manager = NewManager();
    ForgetExchanges();
    ICallbackManagerKeepAlive* keepAlive = nullptr;
    ASSERT_EQ(manager->QueryInterface(IID_ICallbackManagerKeepAlive,
                                      reinterpret_cast<void**>(&keepAlive)),
              S_OK);
    EXPECT_NE(static_cast<void*>(keepAlive), static_cast<void*>(manager));
    // The keep-alive interface lies one pointer size into the same object, so the two interface
    // pointers differ although they share one count.
    EXPECT_EQ(static_cast<void*>(keepAlive), reinterpret_cast<void**>(manager) + 1);
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(log.size(), 1u);
    // No query goes out for this IID. The one message is the AddRef that matches the local count
    // going from 1 to 2.
    EXPECT_EQ(log[0].request, RemoteRequest(1, kManagerObjectId));
    EXPECT_EQ(ProxyOf(manager)->references(), 2);
    // Its IUnknown runs the manager's.
    EXPECT_EQ(keepAlive->AddRef(), 3u);
    EXPECT_EQ(keepAlive->Release(), 2u);
    EXPECT_EQ(keepAlive->Release(), 1u);
    manager->Release();
}

// SetKeepAlive adds no count, as the next Release returns 1. It changes what the last Release
// does: the result is 0xBEEF, the count stays 1, and the proxy can still be found by its id.
TEST_F(ManagerTest, KeepAliveHoldsTheObjectUntilCleared) {
    ICallbackManager* manager = NewManager();
    ICallbackManagerKeepAlive* keepAlive = nullptr;
    manager->QueryInterface(IID_ICallbackManagerKeepAlive, reinterpret_cast<void**>(&keepAlive));
    EXPECT_EQ(keepAlive->SetKeepAlive(), S_OK);
    EXPECT_EQ(keepAlive->Release(), 1u);
    EXPECT_EQ(manager->Release(), 0xBEEFu);
    EXPECT_EQ(ProxyOf(manager)->references(), 1);
    EXPECT_EQ(CallbackManagerInstance, ProxyOf(manager));
    EXPECT_EQ(kx::ObjectIdFromProxy(manager), kManagerObjectId);

    // The keepAlive reference was already released, but the pointer points into the manager, which
    // is still alive, so the call is valid. The next Release then destroys the object.
    EXPECT_EQ(keepAlive->ClearKeepAlive(), S_OK);
    EXPECT_EQ(manager->Release(), 0u);
    EXPECT_EQ(CallbackManagerInstance, nullptr);
    // With the proxy gone, the same address yields 0 instead of an object id.
    EXPECT_EQ(kx::ObjectIdFromProxy(manager), 0u);
}

TEST_F(ManagerTest, OtherIidsGoToTheDriver) {
    ICallbackManager* manager = NewManager();
    ForgetExchanges();
    IUnknown* unknown = nullptr;
    // The driver answers with the manager's own id: the same proxy, one count higher.
    EXPECT_EQ(manager->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(manager));
    EXPECT_EQ(ProxyOf(manager)->references(), 2);
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(log.size(), 1u);
    // The last word is 6 here, where the query sent by GetCallbackManager has 0.
    EXPECT_EQ(
        log[0].request,
        Bytes().Header(kRemote, 0, kManagerObjectId).Iid(IID_IUnknown).U32(0).U32(6).vector());
    unknown->Release();
    manager->Release();
}

TEST_F(ManagerTest, WireReleaseAnsweredWithZeroDoesNotDestroy) {
    ICallbackManager* manager = NewManager();
    manager->AddRef();
    // The driver reports a remaining count of 0 while the local count goes from 2 to 1. The local
    // count decides both the return value and the lifetime.
    device_.PushReply(Bytes().U32(0).U32(0));
    EXPECT_EQ(manager->Release(), 1u);
    EXPECT_EQ(CallbackManagerInstance, ProxyOf(manager));
    manager->Release();
}

TEST_F(ManagerTest, SlotsThreeToSixFailAndSendNothing) {
    ICallbackManager* manager = NewManager();
    ForgetExchanges();
    EXPECT_EQ(manager->Slot3(1, 2, 3, 4, 5, 6), E_FAIL);
    EXPECT_EQ(manager->Slot4(1), E_FAIL);
    EXPECT_EQ(manager->Slot5(1, 2, 3, 4, 5), E_FAIL);
    EXPECT_EQ(manager->Slot6(1, 2, 3), E_FAIL);
    // ExchangeCount covers the whole device, so this rules out messages on other interfaces as
    // well as on kWire.
    EXPECT_EQ(device_.ExchangeCount(), 0u);
    manager->Release();
}

TEST_F(ManagerTest, StartSendsOnceAndStopWaitsForTheWorkerAndClosesItsHandle) {
    ICallbackManager* manager = NewManager();
    EXPECT_EQ(manager->Stop(), S_OK);  // not started: nothing sent
    // WireExchanges lists interface 7 alone, so the queries that built the manager on interface 3
    // do not show up here.
    EXPECT_TRUE(WireExchanges().empty());

    EXPECT_EQ(manager->Start(), S_OK);
    EXPECT_EQ(manager->Start(), S_OK);
    EXPECT_EQ(kx::StartedManagerCount, 1);
    // Saved now because Stop resets workerHandle to null, and the value is needed afterwards to
    // show that the handle was closed.
    HANDLE thread = ProxyOf(manager)->workerHandle();
    ASSERT_NE(thread, nullptr);
    // Fixes the order checked below: the fetch is in the log before Stop sends its message, giving
    // methods 5, 3, 4.
    feed_.AwaitFetches(1);  // the worker's first fetch is held
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(device_.OpenHandles(), 2u);  // the proxy's and the worker's own

    EXPECT_EQ(manager->Stop(), S_OK);
    // Stop returned only after the worker had closed its handle and ended; its thread handle
    // is closed.
    EXPECT_EQ(device_.OpenHandles(), 1u);
    EXPECT_EQ(ProxyOf(manager)->workerHandle(), nullptr);
    // WAIT_FAILED shows that the saved value is no longer a valid handle. Open no new handle
    // between Stop and this line, since Windows may reuse the value.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_EQ(kx::StartedManagerCount, 0);

    std::vector<Exchange> wire = WireExchanges();
    ASSERT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire[0].request, Bytes().Header(kWire, 5, kManagerObjectId).vector());
    EXPECT_EQ(wire[0].replyLength, 8u);
    EXPECT_EQ(wire[1].Method(), 3u);
    EXPECT_NE(wire[1].handle, wire[0].handle);  // the fetch runs on the worker's own handle
    EXPECT_EQ(wire[2].request, Bytes().Header(kWire, 4, kManagerObjectId).vector());
    EXPECT_EQ(wire[2].replyLength, 8u);
    manager->Release();
}

TEST_F(ManagerTest, FailedStartMessageStartsNothing) {
    ICallbackManager* manager = NewManager();
    // Pushed after NewManager, so that the start message takes this reply and not the query that
    // builds the manager.
    device_.PushReply(Bytes().U32(DWORD(E_ACCESSDENIED)).U32(0));
    EXPECT_EQ(manager->Start(), E_ACCESSDENIED);
    EXPECT_EQ(ProxyOf(manager)->started(), false);
    EXPECT_EQ(ProxyOf(manager)->workerHandle(), nullptr);
    EXPECT_EQ(kx::StartedManagerCount, 0);
    manager->Release();
}

TEST_F(ManagerTest, ReleaseFromTwoOnTheOnlyStartedManagerStopsItBeforeTheWireRelease) {
    ICallbackManager* manager = NewManager();
    // The result can be dropped because it is the same pointer as manager; the two Releases below
    // balance both gets.
    NewManager();  // the count is 2: the module's and a user's
    manager->Start();
    feed_.AwaitFetches(1);
    ForgetExchanges();
    EXPECT_EQ(manager->Release(), 1u);
    EXPECT_EQ(ProxyOf(manager)->started(), false);
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_GE(log.size(), 2u);
    // Looks at the end of the log: the stop message (method 4) has to come directly before the
    // release message.
    EXPECT_EQ(log[log.size() - 2].request, Bytes().Header(kWire, 4, kManagerObjectId).vector());
    EXPECT_EQ(log.back().request, RemoteRequest(2, kManagerObjectId));
    manager->Release();
}

TEST_F(ManagerTest, ReleaseFromTwoWithTwoStartedManagersDoesNotStop) {
    ICallbackManager* manager = NewManager();
    NewManager();
    void* other = nullptr;
    // A second manager made directly from id 0x7777. It does not replace CallbackManagerInstance,
    // which still points to the first one after second is gone.
    ASSERT_EQ(kx::CreateProxyForObject(INVALID_HANDLE_VALUE, 0x7777, IID_ICallbackManager, &other),
              S_OK);
    auto* second = static_cast<ICallbackManager*>(other);
    manager->Start();
    second->Start();
    EXPECT_EQ(kx::StartedManagerCount, 2);
    // One fetch from each worker. Without the wait, a late fetch could land after the log is
    // cleared and break the count of one below.
    feed_.AwaitFetches(2);
    ForgetExchanges();
    EXPECT_EQ(manager->Release(), 1u);
    EXPECT_EQ(ProxyOf(manager)->started(), true);
    std::vector<Exchange> log = device_.Exchanges();
    ASSERT_EQ(log.size(), 1u);
    // The local count drops from 2 to 1 as in the test before, but StartedManagerCount is 2, so no
    // stop message precedes the release.
    EXPECT_EQ(log[0].request, RemoteRequest(2, kManagerObjectId));

    EXPECT_EQ(second->Release(), 0u);  // destruction stops it first
    EXPECT_EQ(CallbackManagerInstance, ProxyOf(manager));
    // This manager is still started when its count reaches 0. TearDown expects StartedManagerCount
    // to be 0, so destruction has to stop it too.
    EXPECT_EQ(manager->Release(), 0u);
}

// A proxy that cannot open the device must be undone completely: E_FAIL, a null output and no
// table entry left for 0x7777.
TEST_F(ManagerTest, ManagerWithoutDeviceNeverReachesTheClient) {
    device_.RefuseOpens(true);
    void* made = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_EQ(kx::CreateProxyForObject(INVALID_HANDLE_VALUE, 0x7777, IID_ICallbackManager, &made),
              E_FAIL);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(kx::FindProxyEntry(0x7777), nullptr);
}

}  // namespace
}  // namespace kxtest
