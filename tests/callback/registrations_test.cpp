// The registration table through Register and Unregister: cookies, growth, the register and
// unregister messages, the callback's reasons, and the reclaim pass the worker runs.
#include "manager_fixture.h"
#include "support/allocation_hook.h"
#include "recorder.h"

namespace kxtest {
namespace {

// Passed as Register's first argument; the register message carries it right after the context
// block.
constexpr DWORD kSourceId = 0x51;
// A started manager whose driver answers every register message with an id.
class RegistrationTest : public ManagerTest {
  protected:
    // The base comes first because it scripts the query that NewManager needs, and the recorder
    // last because it needs the manager's mutex. Nothing is started yet: the first Register does
    // that.
    void SetUp() override {
        ManagerTest::SetUp();
        AnswerRegistrations();
        manager_ = NewManager();
        recorder_ = std::make_unique<Recorder>(ProxyOf(manager_)->tableMutex());
    }
    void TearDown() override {
        // The manager goes first: its worker can still call Recorder::Callback, which dereferences
        // the current recorder. The base's leak checks must come last, once both are gone.
        if (manager_) manager_->Release();
        recorder_.reset();
        ManagerTest::TearDown();
    }

    HRESULT RegisterOne(DWORD* cookie, DWORD user0 = 0xA0, DWORD contextSize = 16) {
        // The arguments are not in field order: after user0 comes user2 (0xA2), then user1 (0xA1).
        return manager_->Register(kSourceId, user0, 0xA2, 0xA1, cookie, &IID_IDrvBMixerLine,
                                  &Recorder::Callback, contextSize);
    }
    DWORD Registered() {
        DWORD cookie = 0xDEADBEEF;
        EXPECT_EQ(RegisterOne(&cookie), S_OK);
        return cookie;
    }

    // Once started, the worker's first fetch lands on its own schedule: let it arrive before
    // the log is cleared, so it is not taken for an exchange of what follows.
    void ForgetExchanges() {
        // Before the first Register there is no worker, hence no fetch to wait for.
        if (kx::StartedManagerCount) feed_.AwaitFetches(1);
        ManagerTest::ForgetExchanges();
    }

    // An accepted block without records: the worker runs only its two passes.
    void RunReclaimPass() { feed_.Deliver(Answer::Reply(FetchReply(0, EventBlock().Trailer()))); }

    ICallbackManager* manager_ = nullptr;
    std::unique_ptr<Recorder> recorder_;
};

TEST_F(RegistrationTest, CookiesCountUpAndTheTableGrowsByTwo) {
    // Cookies are table indexes and 0 is not handed out, so a capacity of 4 holds cookies 1 to 3.
    // Cookie 4 needs a fifth slot and grows the table to 6, and cookie 6 grows it to 8.
    const DWORD expected[][2] = {{1, 4}, {2, 4}, {3, 4}, {4, 6}, {5, 6}, {6, 8}};
    for (const auto& [cookie, capacity] : expected) {
        EXPECT_EQ(Registered(), cookie);
        EXPECT_EQ(ProxyOf(manager_)->capacity(), capacity);
    }
}

// The table is an array of pointers, so growing from 4 to 6 replaces the array and leaves the
// entries where they are. Clients and the worker may hold entry pointers across a growth.
TEST_F(RegistrationTest, EntriesKeepTheirAddressWhenTheTableGrows) {
    Registered();
    Registered();
    Registered();
    CallbackEntry* first = ProxyOf(manager_)->entry(1);
    Registered();  // grows
    EXPECT_EQ(ProxyOf(manager_)->entry(1), first);
    EXPECT_EQ(first->registrationId, kRegistrationBase + 1);
}

TEST_F(RegistrationTest, FreedCookieIsReusedAfterAReclaimPass) {
    Registered();
    Registered();
    Registered();
    // Unregister alone does not free the slot; it stays in use until the worker's pass. After that
    // the search wraps round to 2 instead of growing the table.
    EXPECT_EQ(manager_->Unregister(2), S_OK);
    RunReclaimPass();
    EXPECT_EQ(Registered(), 2u);
}

TEST_F(RegistrationTest, RegisterStartsTheManagerThenSendsTheRecordWithTheContext) {
    // The recorder copies the call before it runs the action. So calls[0] shows a zeroed context
    // and user1 as 0xA1, while the message and the later calls carry 0xC0 to 0xCF and 0xBEE1.
    recorder_->action = [](DWORD reason, CallbackEntry* entry, void* data) {
        if (reason != KX_CALLBACK_REGISTER) return;
        for (BYTE i = 0; i < 16; ++i) static_cast<BYTE*>(data)[i] = BYTE(0xC0 + i);
        entry->user1 = 0xBEE1;
    };
    ForgetExchanges();
    DWORD cookie = 0xDEADBEEF;
    ASSERT_EQ(manager_->Register(kSourceId, 0xA0, 0xA2, 0xA1, &cookie, &IID_IDrvBMixerLine,
                                 &Recorder::Callback, 16),
              S_OK);
    EXPECT_EQ(cookie, 1u);

    std::vector<Exchange> wire = WireExchanges();
    ASSERT_GE(wire.size(), 2u);
    EXPECT_EQ(wire[0].Method(), 5u);  // start
    const Exchange* reg = nullptr;
    // The message is searched for by its method because the worker, running since the start
    // message, can log its fetch before or after it.
    for (const Exchange& e : wire) {
        if (e.Method() == 0) reg = &e;
    }
    ASSERT_NE(reg, nullptr);
    std::vector<BYTE> context;
    for (BYTE i = 0; i < 16; ++i) context.push_back(BYTE(0xC0 + i));
    EXPECT_EQ(reg->request, Bytes()
                                .Header(kWire, 0, kManagerObjectId)
                                .Iid(IID_IDrvBMixerLine)
                                .U32(16)
                                .Raw(context.data(), 16)
                                .U32(kSourceId)
                                .U32(1)
                                .U32(0)
                                .vector())
        << Hex(reg->request);
    // 12 bytes of header, 16 of IID, 4 of size, 16 of context and three DWORDs: 60. The cookie
    // therefore stands 8 bytes before the end, where AnswerRegistrations reads it.
    EXPECT_EQ(reg->request.size(), 60u);
    EXPECT_EQ(reg->replyLength, 8u);

    std::vector<CallbackCall> calls = recorder_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    const CallbackCall& provisional = calls[0];
    EXPECT_EQ(provisional.reason, DWORD(KX_CALLBACK_REGISTER));
    // The client is called without the mutex, so it gets a copy to work on. Its changes reach the
    // table's entry afterwards, as the unregister call below shows.
    EXPECT_NE(provisional.entry, ProxyOf(manager_)->entry(1));  // a copy, not the table's
    EXPECT_EQ(provisional.seen.user0, 0xA0u);
    EXPECT_EQ(provisional.seen.user1, 0xA1u);
    EXPECT_EQ(provisional.seen.user2, 0xA2u);
    EXPECT_EQ(provisional.seen.registrationId, 0u);
    EXPECT_EQ(provisional.seen.contextSize, 16u);
    EXPECT_EQ(provisional.seen.mark, 1u);
    EXPECT_EQ(provisional.seen.inUse, 1u);
    EXPECT_EQ(provisional.seen.active, 0u);
    EXPECT_EQ(provisional.seen.settled, 1u);
    EXPECT_EQ(provisional.data, std::vector<BYTE>(16, 0));  // a fresh, zero-filled block
    EXPECT_FALSE(provisional.mutexHeld);

    // What the reason-0 call wrote is what the later calls find.
    EXPECT_EQ(manager_->Unregister(1), S_OK);
    calls = recorder_->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].reason, DWORD(KX_CALLBACK_UNREGISTER));
    EXPECT_EQ(calls[1].entry, ProxyOf(manager_)->entry(1));
    EXPECT_EQ(calls[1].seen.user1, 0xBEE1u);
    EXPECT_EQ(calls[1].seen.registrationId, kRegistrationBase + 1);
    // Once the driver has accepted the registration, active is 1 and settled 0, the reverse of the
    // provisional entry. The callback still sees active as 1 because Unregister has not cleared it
    // yet.
    EXPECT_EQ(calls[1].seen.active, 1u);
    EXPECT_EQ(calls[1].seen.settled, 0u);
    EXPECT_EQ(calls[1].data, context);
}

// Unregister clears active but leaves inUse set, so a second call still finds the entry, sends
// again and calls back again. The worker's pass makes a third call and then frees the entry.
TEST_F(RegistrationTest, TwoUnregistersBeforeTheReclaimSendTwiceAndTheReclaimFreesUnderTheMutex) {
    DWORD cookie = Registered();
    feed_.AwaitFetches(1);
    ForgetExchanges();
    EXPECT_EQ(manager_->Unregister(cookie), S_OK);
    EXPECT_EQ(manager_->Unregister(cookie), S_OK);
    std::vector<Exchange> wire = WireExchanges();
    ASSERT_EQ(wire.size(), 2u);
    for (const Exchange& e : wire) {
        // The message names the driver's registration id, 0x100 + 1 = 0x101, not the cookie.
        EXPECT_EQ(e.request, Bytes().Header(kWire, 1, kManagerObjectId).U32(0x101).vector());
        EXPECT_EQ(e.replyLength, 8u);
    }
    std::vector<CallbackCall> unregisters = recorder_->CallsOf(KX_CALLBACK_UNREGISTER);
    ASSERT_EQ(unregisters.size(), 2u);
    for (const CallbackCall& c : unregisters) EXPECT_FALSE(c.mutexHeld);
    EXPECT_EQ(ProxyOf(manager_)->entry(cookie)->active, 0u);
    EXPECT_EQ(ProxyOf(manager_)->entry(cookie)->inUse, 1u);

    // Taken after the worker's first fetch, when its buffers already exist, so the difference
    // below is the context block alone.
    const SIZE_T blocks = KxGlobalBlocksInUse();
    RunReclaimPass();
    unregisters = recorder_->CallsOf(KX_CALLBACK_UNREGISTER);
    ASSERT_EQ(unregisters.size(), 3u);
    // Unlike the two calls made from Unregister, this one comes from the worker while it owns the
    // mutex, so a callback must not wait there for another thread that needs the table.
    EXPECT_TRUE(unregisters[2].mutexHeld);
    EXPECT_EQ(unregisters[2].thread, ProxyOf(manager_)->workerThreadId());
    EXPECT_EQ(unregisters[2].seen.registrationId, 0x101u);
    EXPECT_EQ(KxGlobalBlocksInUse(), blocks - 1);  // the context block
    EXPECT_EQ(ProxyOf(manager_)->entry(cookie)->inUse, 0u);

    ForgetExchanges();
    // The slot is free now, so the cookie is refused before a message or a callback is made.
    EXPECT_EQ(manager_->Unregister(cookie), E_FAIL);
    EXPECT_TRUE(WireExchanges().empty());
    EXPECT_EQ(recorder_->Calls().size(), 4u);  // reason 0 and the three reason-1 calls
}

TEST_F(RegistrationTest, UnregisterOfNoRegistrationSendsNothing) {
    Registered();
    ForgetExchanges();
    // With a capacity of 4, cookie 3 is inside the table but free, 4 is the first index past its
    // end, and 0xFFFFFFFF is the largest value. Cookie 0 counts as nothing to do and succeeds.
    const struct {
        DWORD cookie;
        HRESULT expected;
    } cases[] = {{0, S_OK}, {3, E_FAIL} /* free */, {4, E_FAIL}, {0xFFFFFFFF, E_FAIL}};
    for (const auto& c : cases) EXPECT_EQ(manager_->Unregister(c.cookie), c.expected) << c.cookie;
    EXPECT_TRUE(WireExchanges().empty());
    EXPECT_EQ(recorder_->Calls().size(), 1u);  // only the registration's reason 0
}

TEST_F(RegistrationTest, NoContextBlockGivesTheEntryBack) {
    EXPECT_EQ(Registered(), 1u);
    ForgetExchanges();
    DWORD cookie = 0xDEADBEEF;
    HRESULT hr;
    {
        // 16 is RegisterOne's default contextSize, so change the two together. The braces end the
        // hook before the later registrations, which need blocks of that size themselves.
        AllocationHook noContextBlock(AllocationHook::FailSize(16));
        hr = RegisterOne(&cookie);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(cookie, 0xDEADBEEFu);
    EXPECT_TRUE(WireExchanges().empty());
    EXPECT_EQ(recorder_->Calls().size(), 1u);
    // Entry 2 was taken before the context block was requested, so the failure path has to give it
    // back.
    EXPECT_EQ(ProxyOf(manager_)->entry(2)->inUse, 0u);
    // The search goes on from 3 and then finds 2 again: the table has no need to grow.
    EXPECT_EQ(Registered(), 3u);
    EXPECT_EQ(Registered(), 2u);
    EXPECT_EQ(ProxyOf(manager_)->capacity(), 4u);
}

TEST_F(RegistrationTest, NoRoomToGrowSendsNothingAndLeavesTheTable) {
    Registered();
    Registered();
    Registered();
    ForgetExchanges();
    DWORD cookie = 0xDEADBEEF;
    HRESULT hr;
    {
        // The size of the pointer array for the step from 4 to 6 entries. The three registrations
        // before it fill cookies 1 to 3, so the next one has to grow the table.
        AllocationHook noSixEntryTable(AllocationHook::FailSize(6 * sizeof(CallbackEntry*)));
        hr = RegisterOne(&cookie);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(cookie, 0xDEADBEEFu);
    EXPECT_EQ(ProxyOf(manager_)->capacity(), 4u);
    EXPECT_TRUE(WireExchanges().empty());
    // With memory available again, the same growth succeeds and yields cookie 4: the failed
    // attempt used up no slot.
    EXPECT_EQ(Registered(), 4u);
}

TEST_F(RegistrationTest, NullCookieOrSourceIidIsRefusedBeforeAnythingHappens) {
    ForgetExchanges();
    DWORD cookie = 0xDEADBEEF;
    EXPECT_EQ(manager_->Register(kSourceId, 0, 0, 0, nullptr, &IID_IDrvBMixerLine,
                                 &Recorder::Callback, 16),
              E_POINTER);
    EXPECT_EQ(manager_->Register(kSourceId, 0, 0, 0, &cookie, nullptr, &Recorder::Callback, 16),
              E_POINTER);
    EXPECT_EQ(cookie, 0xDEADBEEFu);
    // Not even the start message was sent, so both pointers are checked before Register starts the
    // manager.
    EXPECT_EQ(device_.ExchangeCount(), 0u);
    EXPECT_TRUE(recorder_->Calls().empty());
}

TEST_F(RegistrationTest, FailedRegisterMessageStillStoresTheEntryAndWritesTheCookie) {
    device_.On(kWire, 0, [](const Exchange&) { return Answer::Fail(ERROR_GEN_FAILURE); });
    DWORD cookie = 0xDEADBEEF;
    EXPECT_EQ(RegisterOne(&cookie), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
    // Unlike the out-of-memory cases, the cookie is written although Register fails. The entry
    // stays in use with registration id 0, and the caller needs the cookie to unregister it.
    EXPECT_EQ(cookie, 1u);
    CallbackEntry* entry = ProxyOf(manager_)->entry(1);
    EXPECT_EQ(entry->registrationId, 0u);
    EXPECT_EQ(entry->inUse, 1u);
    EXPECT_EQ(entry->settled, 1u);
    EXPECT_EQ(manager_->Unregister(1), S_OK);
}

TEST_F(RegistrationTest, UnregisterWhileRegisteringReleasesTheRegistrationAtTheEnd) {
    recorder_->action = [this](DWORD reason, CallbackEntry*, void*) {
        // The check on the reason matters: the release at the end of Register runs this action
        // again, with the unregister reason.
        if (reason == KX_CALLBACK_REGISTER) manager_->Unregister(1);  // its cookie-to-be
    };
    // Taken before the manager starts, so the worker's three buffers count as new. A context block
    // left behind would make the difference 4.
    const SIZE_T blocks = KxGlobalBlocksInUse();
    DWORD cookie = 0xDEADBEEF;
    EXPECT_EQ(RegisterOne(&cookie), E_FAIL);
    EXPECT_EQ(cookie, 1u);
    std::vector<CallbackCall> calls = recorder_->Calls();
    // Two calls in total, so the nested Unregister makes no callback of its own. Register delivers
    // the release once its own work is done, and returns E_FAIL although the cookie was written.
    ASSERT_EQ(calls.size(), 2u);
    // The release reaches the client with its context, under the mutex, and frees the block.
    EXPECT_EQ(calls[1].reason, DWORD(KX_CALLBACK_UNREGISTER));
    EXPECT_EQ(calls[1].seen.contextSize, 16u);
    EXPECT_TRUE(calls[1].mutexHeld);
    EXPECT_EQ(ProxyOf(manager_)->entry(1)->inUse, 0u);
    feed_.AwaitFetches(1);                         // the worker's buffers are in use from here on
    EXPECT_EQ(KxGlobalBlocksInUse(), blocks + 3);  // event buffer, fetch request and reply
}

}  // namespace
}  // namespace kxtest
