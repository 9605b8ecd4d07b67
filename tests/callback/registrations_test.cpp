// The registration table through Register and Unregister: cookies, growth, the register and
// unregister messages, the callback's reasons, and the reclaim pass the worker runs.
#include "recorded_manager_fixture.h"
#include "support/allocation_hook.h"

namespace kxtest {
namespace {

constexpr DWORD kSourceId = 0x51;
// A started manager whose driver answers every register message with an id.
class RegistrationTest : public RecordedManagerTest {
  protected:
    HRESULT RegisterOne(DWORD* cookie, DWORD user0 = 0xA0, DWORD contextSize = 16) {
        return manager_->Register(kSourceId, user0, 0xA2, 0xA1, cookie, &IID_IDrvBMixerLine,
                                  &Recorder::Callback, contextSize);
    }
    DWORD Registered() {
        DWORD cookie = 0xDEADBEEF;
        EXPECT_EQ(S_OK, RegisterOne(&cookie));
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

// A callback for many registrations: it keeps the last event's entry and counts the releases.
struct Tally {
    static DWORD KX_CDECL Callback(DWORD reason, CallbackEntry* entry, void*) {
        if (reason == KX_CALLBACK_EVENT) lastEvent = entry->user0;
        if (reason == KX_CALLBACK_UNREGISTER) ++releases;
        return 0;
    }
    static inline DWORD lastEvent = 0;
    static inline DWORD releases = 0;
};

TEST_F(RegistrationTest, TableGrowsToTenThousandAndBackWithEntriesInPlace) {
    constexpr DWORD kMany = 10000;
    auto registerNext = [this](DWORD user0) {
        DWORD cookie = 0xDEADBEEF;
        EXPECT_EQ(S_OK, manager_->Register(kSourceId, user0, 0, 0, &cookie, &IID_IDrvBMixerLine,
                                           &Tally::Callback, 16));
        return cookie;
    };
    std::vector<CallbackEntry*> entries(kMany + 1);
    for (DWORD n = 1; n <= kMany; ++n) {
        ASSERT_EQ(registerNext(n), n);
        // Four entries to start with, two more whenever none is free.
        ASSERT_EQ(ProxyOf(manager_)->capacity(), n <= 3 ? 4 : 4 + 2 * ((n - 2) / 2)) << n;
        entries[n] = ProxyOf(manager_)->entry(n);
    }
    for (DWORD n = 1; n <= kMany; ++n) {
        ASSERT_EQ(ProxyOf(manager_)->entry(n), entries[n]) << n;
        ASSERT_EQ(entries[n]->user0, n);
        ASSERT_EQ(entries[n]->registrationId, kRegistrationBase + n);
    }
    feed_.Deliver(Answer::Reply(FetchReply(1, EventBlock().Record(9999, {1, 2, 3, 4}).Trailer())));
    EXPECT_EQ(9999u, Tally::lastEvent);

    // The search starts after the last entry handed out and goes round in index order.
    for (DWORD cookie : {9999u, 70u, 5000u}) ASSERT_EQ(S_OK, manager_->Unregister(cookie));
    RunReclaimPass();
    for (DWORD expected : {10001u, 70u, 5000u, 9999u, 10002u}) EXPECT_EQ(registerNext(0), expected);
    const DWORD capacity = ProxyOf(manager_)->capacity();
    EXPECT_EQ(10004u, capacity);

    // Back to none: every context block goes; registering as many again allocates only theirs.
    const SIZE_T full = KxGlobalBlocksInUse();
    Tally::releases = 0;
    for (DWORD cookie = 1; cookie <= 10002; ++cookie) ASSERT_EQ(S_OK, manager_->Unregister(cookie));
    RunReclaimPass();
    EXPECT_EQ(Tally::releases, 2u * 10002);
    EXPECT_EQ(KxGlobalBlocksInUse(), full - 10002);
    for (DWORD n = 1; n < capacity; ++n) ASSERT_EQ(0u, ProxyOf(manager_)->entry(n)->inUse) << n;
    for (DWORD n = 1; n <= kMany; ++n) registerNext(n);
    EXPECT_EQ(ProxyOf(manager_)->capacity(), capacity);
    EXPECT_EQ(KxGlobalBlocksInUse(), full - 10002 + kMany);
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
    EXPECT_EQ(S_OK, manager_->Unregister(2));
    RunReclaimPass();
    EXPECT_EQ(2u, Registered());
}

TEST_F(RegistrationTest, RegisterStartsTheManagerThenSendsTheRecordWithTheContext) {
    recorder_->action = [](DWORD reason, CallbackEntry* entry, void* data) {
        if (reason != KX_CALLBACK_REGISTER) return;
        for (BYTE i = 0; i < 16; ++i) static_cast<BYTE*>(data)[i] = BYTE(0xC0 + i);
        entry->user1 = 0xBEE1;
    };
    ForgetExchanges();
    DWORD cookie = 0xDEADBEEF;
    ASSERT_EQ(S_OK, manager_->Register(kSourceId, 0xA0, 0xA2, 0xA1, &cookie, &IID_IDrvBMixerLine,
                                       &Recorder::Callback, 16));
    EXPECT_EQ(1u, cookie);

    std::vector<Exchange> wire = WireExchanges();
    ASSERT_GE(wire.size(), 2u);
    EXPECT_EQ(5u, wire[0].Method());  // start
    const Exchange* reg = nullptr;
    for (const Exchange& e : wire) {
        if (e.Method() == 0) reg = &e;
    }
    ASSERT_NE(nullptr, reg);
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
    EXPECT_EQ(60u, reg->request.size());
    EXPECT_EQ(8u, reg->replyLength);

    std::vector<CallbackCall> calls = recorder_->Calls();
    ASSERT_EQ(1u, calls.size());
    const CallbackCall& provisional = calls[0];
    EXPECT_EQ(DWORD(KX_CALLBACK_REGISTER), provisional.reason);
    EXPECT_NE(provisional.entry, ProxyOf(manager_)->entry(1));  // a copy, not the table's
    EXPECT_EQ(0xA0u, provisional.seen.user0);
    EXPECT_EQ(0xA1u, provisional.seen.user1);
    EXPECT_EQ(0xA2u, provisional.seen.user2);
    EXPECT_EQ(0u, provisional.seen.registrationId);
    EXPECT_EQ(16u, provisional.seen.contextSize);
    EXPECT_EQ(1u, provisional.seen.mark);
    EXPECT_EQ(1u, provisional.seen.inUse);
    EXPECT_EQ(0u, provisional.seen.active);
    EXPECT_EQ(1u, provisional.seen.settled);
    EXPECT_EQ(provisional.data, std::vector<BYTE>(16, 0));  // a fresh, zero-filled block
    EXPECT_FALSE(provisional.mutexHeld);

    // What the reason-0 call wrote is what the later calls find.
    EXPECT_EQ(S_OK, manager_->Unregister(1));
    calls = recorder_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(DWORD(KX_CALLBACK_UNREGISTER), calls[1].reason);
    EXPECT_EQ(calls[1].entry, ProxyOf(manager_)->entry(1));
    EXPECT_EQ(0xBEE1u, calls[1].seen.user1);
    EXPECT_EQ(calls[1].seen.registrationId, kRegistrationBase + 1);
    EXPECT_EQ(1u, calls[1].seen.active);
    EXPECT_EQ(0u, calls[1].seen.settled);
    EXPECT_EQ(calls[1].data, context);
}

TEST_F(RegistrationTest, TwoUnregistersBeforeTheReclaimSendTwiceAndTheReclaimFreesUnderTheMutex) {
    DWORD cookie = Registered();
    feed_.AwaitFetches(1);
    ForgetExchanges();
    EXPECT_EQ(S_OK, manager_->Unregister(cookie));
    EXPECT_EQ(S_OK, manager_->Unregister(cookie));
    std::vector<Exchange> wire = WireExchanges();
    ASSERT_EQ(2u, wire.size());
    for (const Exchange& e : wire) {
        EXPECT_EQ(e.request, Bytes().Header(kWire, 1, kManagerObjectId).U32(0x101).vector());
        EXPECT_EQ(8u, e.replyLength);
    }
    std::vector<CallbackCall> unregisters = recorder_->CallsOf(KX_CALLBACK_UNREGISTER);
    ASSERT_EQ(2u, unregisters.size());
    for (const CallbackCall& c : unregisters) EXPECT_FALSE(c.mutexHeld);
    EXPECT_EQ(0u, ProxyOf(manager_)->entry(cookie)->active);
    EXPECT_EQ(1u, ProxyOf(manager_)->entry(cookie)->inUse);

    const SIZE_T blocks = KxGlobalBlocksInUse();
    RunReclaimPass();
    unregisters = recorder_->CallsOf(KX_CALLBACK_UNREGISTER);
    ASSERT_EQ(3u, unregisters.size());
    EXPECT_TRUE(unregisters[2].mutexHeld);
    EXPECT_EQ(unregisters[2].thread, ProxyOf(manager_)->workerThreadId());
    EXPECT_EQ(0x101u, unregisters[2].seen.registrationId);
    EXPECT_EQ(KxGlobalBlocksInUse(), blocks - 1);  // the context block
    EXPECT_EQ(0u, ProxyOf(manager_)->entry(cookie)->inUse);

    ForgetExchanges();
    EXPECT_EQ(E_FAIL, manager_->Unregister(cookie));
    EXPECT_TRUE(WireExchanges().empty());
    EXPECT_EQ(4u, recorder_->Calls().size());  // reason 0 and the three reason-1 calls
}

TEST_F(RegistrationTest, UnregisterOfNoRegistrationSendsNothing) {
    Registered();
    ForgetExchanges();
    const struct {
        DWORD cookie;
        HRESULT expected;
    } cases[] = {{0, S_OK}, {3, E_FAIL} /* free */, {4, E_FAIL}, {0xFFFFFFFF, E_FAIL}};
    for (const auto& c : cases) EXPECT_EQ(manager_->Unregister(c.cookie), c.expected) << c.cookie;
    EXPECT_TRUE(WireExchanges().empty());
    EXPECT_EQ(1u, recorder_->Calls().size());  // only the registration's reason 0
}

TEST_F(RegistrationTest, NoContextBlockGivesTheEntryBack) {
    EXPECT_EQ(1u, Registered());
    ForgetExchanges();
    DWORD cookie = 0xDEADBEEF;
    HRESULT hr;
    {
        AllocationHook noContextBlock(AllocationHook::FailSize(16));
        hr = RegisterOne(&cookie);
    }
    EXPECT_EQ(E_OUTOFMEMORY, hr);
    EXPECT_EQ(0xDEADBEEFu, cookie);
    EXPECT_TRUE(WireExchanges().empty());
    EXPECT_EQ(1u, recorder_->Calls().size());
    EXPECT_EQ(0u, ProxyOf(manager_)->entry(2)->inUse);
    // The search goes on from 3 and then finds 2 again: the table has no need to grow.
    EXPECT_EQ(3u, Registered());
    EXPECT_EQ(2u, Registered());
    EXPECT_EQ(4u, ProxyOf(manager_)->capacity());
}

TEST_F(RegistrationTest, NoRoomToGrowSendsNothingAndLeavesTheTable) {
    // Growing within the storage the table has allocates nothing; past it, the next block of
    // entries is allocated before anything else the registration needs.
    constexpr DWORD kFull = kx::EntryTable::kChunkEntries;
    for (DWORD expected = 1; expected < kFull; ++expected) ASSERT_EQ(Registered(), expected);
    ASSERT_EQ(kFull, ProxyOf(manager_)->capacity());
    ForgetExchanges();
    const size_t callsBefore = recorder_->Calls().size();
    DWORD cookie = 0xDEADBEEF;
    HRESULT hr;
    {
        AllocationHook noRoom(AllocationHook::FailAll());
        hr = RegisterOne(&cookie);
    }
    EXPECT_EQ(E_OUTOFMEMORY, hr);
    EXPECT_EQ(0xDEADBEEFu, cookie);
    EXPECT_EQ(kFull, ProxyOf(manager_)->capacity());
    EXPECT_TRUE(WireExchanges().empty());
    EXPECT_EQ(recorder_->Calls().size(), callsBefore);
    EXPECT_EQ(kFull, Registered());
    EXPECT_EQ(ProxyOf(manager_)->capacity(), kFull + 2);
}

TEST_F(RegistrationTest, NullCookieOrSourceIidIsRefusedBeforeAnythingHappens) {
    ForgetExchanges();
    DWORD cookie = 0xDEADBEEF;
    EXPECT_EQ(E_POINTER, manager_->Register(kSourceId, 0, 0, 0, nullptr, &IID_IDrvBMixerLine,
                                            &Recorder::Callback, 16));
    EXPECT_EQ(E_POINTER,
              manager_->Register(kSourceId, 0, 0, 0, &cookie, nullptr, &Recorder::Callback, 16));
    EXPECT_EQ(0xDEADBEEFu, cookie);
    EXPECT_EQ(0u, device_.ExchangeCount());
    EXPECT_TRUE(recorder_->Calls().empty());
}

TEST_F(RegistrationTest, RegistrationTheDriverRefusesLeavesNothingAndWritesNoCookie) {
    const struct {
        const char* what;
        Answer answer;
        HRESULT expected;
    } cases[] = {
        {"failed device call", Answer::Fail(ERROR_GEN_FAILURE),
         HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)},
        {"refusal hr", Answer::Reply(Bytes().U32(DWORD(E_ACCESSDENIED)).U32(0x77)), E_ACCESSDENIED},
        {"driver out of room", Answer::Reply(Bytes().U32(DWORD(E_OUTOFMEMORY)).U32(0)),
         E_OUTOFMEMORY},
    };
    EXPECT_EQ(1u, Registered());
    feed_.AwaitFetches(1);  // the worker's buffers are in use from here on
    const SIZE_T blocks = KxGlobalBlocksInUse();
    for (const auto& c : cases) {
        DWORD offered = 0;  // the cookie the register message named
        device_.On(kWire, 0, [&c, &offered](const Exchange& e) {
            offered = ReadU32(e.request, e.request.size() - 8);
            return c.answer;
        });
        const size_t callsBefore = recorder_->Calls().size();
        DWORD cookie = 0xDEADBEEF;
        EXPECT_EQ(RegisterOne(&cookie), c.expected) << c.what;
        EXPECT_EQ(0xDEADBEEFu, cookie) << c.what;
        ASSERT_NE(0u, offered) << c.what;
        EXPECT_EQ(0u, ProxyOf(manager_)->entry(offered)->inUse) << c.what;
        EXPECT_EQ(KxGlobalBlocksInUse(), blocks) << c.what;  // the context block went too
        // The registration set up in its reason-0 call is released, with the mutex held.
        std::vector<CallbackCall> calls = recorder_->Calls();
        ASSERT_EQ(calls.size(), callsBefore + 2) << c.what;
        EXPECT_EQ(DWORD(KX_CALLBACK_UNREGISTER), calls.back().reason) << c.what;
        EXPECT_TRUE(calls.back().mutexHeld) << c.what;
        ForgetExchanges();
        EXPECT_EQ(E_FAIL, manager_->Unregister(offered)) << c.what;
        EXPECT_TRUE(WireExchanges().empty()) << c.what;
    }
    // The refused entries were free at once: three refusals in a table of four left it as it was.
    EXPECT_EQ(4u, ProxyOf(manager_)->capacity());
    AnswerRegistrations();
    EXPECT_EQ(3u, Registered());  // the search goes on after the last entry handed out
}

TEST_F(RegistrationTest, UnregisterWhileRegisteringReleasesTheRegistrationAtTheEnd) {
    recorder_->action = [this](DWORD reason, CallbackEntry*, void*) {
        if (reason == KX_CALLBACK_REGISTER) manager_->Unregister(1);  // its cookie-to-be
    };
    const SIZE_T blocks = KxGlobalBlocksInUse();
    DWORD cookie = 0xDEADBEEF;
    EXPECT_EQ(E_FAIL, RegisterOne(&cookie));
    EXPECT_EQ(1u, cookie);
    std::vector<CallbackCall> calls = recorder_->Calls();
    ASSERT_EQ(2u, calls.size());
    // The release reaches the client with its context, under the mutex, and frees the block.
    EXPECT_EQ(DWORD(KX_CALLBACK_UNREGISTER), calls[1].reason);
    EXPECT_EQ(16u, calls[1].seen.contextSize);
    EXPECT_TRUE(calls[1].mutexHeld);
    EXPECT_EQ(0u, ProxyOf(manager_)->entry(1)->inUse);
    feed_.AwaitFetches(1);                         // the worker's buffers are in use from here on
    EXPECT_EQ(KxGlobalBlocksInUse(), blocks + 3);  // event buffer, fetch request and reply
}

}  // namespace
}  // namespace kxtest
